#!/usr/bin/env bash
# Lists C++ functions longer than a limit, counted from the first line of the signature to the
# closing brace (blank and comment lines included, as a reader sees them). Functions defined
# inside classes count too; lambdas and blocks count as part of the function around them.
#
#   scripts/function-lengths.sh [--max N] [--top K] <file or folder>...
#
# --max N   report functions longer than N lines (default 80); exit 1 when there is any
# --top K   also print the K longest functions, whatever their length
set -euo pipefail
max=80
top=0
paths=()
while (($#)); do
  case "$1" in
    --max) max="$2"; shift 2 ;;
    --top) top="$2"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) paths+=("$1"); shift ;;
  esac
done
((${#paths[@]})) || { echo "usage: $0 [--max N] [--top K] <file or folder>..." >&2; exit 2; }

mapfile -d '' files < <(find "${paths[@]}" -type f \( -name '*.cc' -o -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
((${#files[@]})) || { echo "no C++ files under ${paths[*]}" >&2; exit 2; }

# One line per function: "<lines> <file>:<line> <name>".
lengths=$(awk '
  function kindOf(text,   t) {
    t = text
    gsub(/^[ \t]+/, "", t)
    if (t ~ /^(namespace|extern)([ \t"]|$)/) return "scope"
    if (t ~ /^(template[ \t]*<.*>[ \t]*)?(class|struct|union|enum)([ \t]|$)/ && t !~ /\(/) return "scope"
    if (t ~ /\)[^;]*$/ && t !~ /^(if|for|while|switch|do|else|try|catch|return)[ \t(]/ && t !~ /=[^=]*\(/ && t !~ /^[^(]*=/) return "function"
    return "block"
  }
  FNR == 1 { depth = 0; pending = ""; pendingLine = 0; inComment = 0 }
  {
    line = $0
    # Comments and literals never hold braces that count.
    out = ""
    i = 1
    n = length(line)
    while (i <= n) {
      c = substr(line, i, 1)
      two = substr(line, i, 2)
      if (inComment) {
        if (two == "*/") { inComment = 0; i += 2; continue }
        i++; continue
      }
      if (two == "//") break
      if (two == "/*") { inComment = 1; i += 2; continue }
      if (c == "\"" || c == "\x27") {
        q = c; i++
        while (i <= n && substr(line, i, 1) != q) { if (substr(line, i, 1) == "\\") i++; i++ }
        i++; out = out "S"; continue
      }
      out = out c
      i++
    }
    if (out ~ /^[ \t]*#/) next
    for (i = 1; i <= length(out); i++) {
      c = substr(out, i, 1)
      if (c == "{") {
        parent = depth > 0 ? kind[depth] : "scope"
        k = parent == "scope" ? kindOf(pending) : "block"
        depth++
        kind[depth] = k
        if (k == "function") {
          start[depth] = pendingLine ? pendingLine : FNR
          name[depth] = pending
          sub(/\(.*/, "", name[depth]); gsub(/^[ \t]+|[ \t]+$/, "", name[depth])
          n2 = split(name[depth], parts, /[ \t*&]+/); name[depth] = parts[n2]
        }
        pending = ""; pendingLine = 0
      } else if (c == "}") {
        if (depth > 0 && kind[depth] == "function") printf "%d %s:%d %s\n", FNR - start[depth] + 1, FILENAME, start[depth], name[depth]
        if (depth > 0) depth--
        pending = ""; pendingLine = 0
      } else if (c == ";") {
        pending = ""; pendingLine = 0
      } else {
        if (pending == "" && c !~ /[ \t]/) pendingLine = FNR
        if (pending != "" || c !~ /[ \t]/) pending = pending c
      }
    }
    if (pending != "") pending = pending " "
  }
' "${files[@]}" | sort -rn)

if ((top > 0)); then
  echo "longest functions:"
  head -n "$top" <<<"$lengths" | sed 's/^/  /'
fi
long=$(awk -v max="$max" '$1 > max' <<<"$lengths")
count=$(grep -c . <<<"$lengths" || true)
if [[ -n "$long" ]]; then
  echo "functions longer than $max lines:"
  sed 's/^/  /' <<<"$long"
  exit 1
fi
echo "$count functions, none longer than $max lines"
