#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test suite. Its last line says how
# many tests were skipped, why and how to let them run, and whether the process tests had private
# PID namespaces (where the machine refuses them they run in a process scope of their own; see
# tests/support/private-pid-namespace.sh). CTest's own summary ("N% tests passed, ...") stays just
# above it.
# Usage: scripts/test.sh [preset...]   (default: the "default" preset)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
# The packages are in: the OpenGL tests must run, not skip.
export QZ_REQUIRE_GL=1

presets=("$@")
((${#presets[@]})) || presets=(default)

# How to let a skipped test run, by the start of its reason (the text of its GTEST_SKIP).
declare -A allow=(
  ["no de_DE locale"]="generate the de_DE.UTF-8 locale (locales package, locale-gen)"
  ["nginx"]="install nginx"
  ["openssl"]="install openssl"
  ["OpenGL unavailable"]="install Mesa's OpenGL (scripts/install-deps.sh)"
  ["chattr +i not available"]="run on a file system that takes chattr +i, as root"
  ["cannot make a read-only folder here"]="run as a user other than root"
  ["qzapplybench is not built"]="build with QZ_BUILD_BENCH=ON"
  ["another StonemarrowLauncher.exe runs"]="end the other launcher"
)

# "<reason>\t<test>" for each skipped test of a finished run (the reason: the first line after
# gtest's "Skipped" mark in the test's output).
skips_of_run() {
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; next }
    /: Skipped$/ { getline reason; skipped[name] = reason; next }
    /^Test Pass Reason:/ { pass = 1; next }
    pass && /Skip regular expression found/ { if (!(name in skipped)) skipped[name] = "(no reason given)" }
    /^----------------------------------------------------------$/ { pass = 0 }
    END { for (n in skipped) printf "%s\t%s\n", skipped[n], n }
  ' "$1" | sort
}

status=0
skips=""
for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)" || status=$?
  log="build/$preset/Testing/Temporary/LastTest.log"  # every preset builds in build/<name>
  [[ -f "$log" ]] && skips+=$(skips_of_run "$log")$'\n'
done

# One line: the skipped tests by reason (a few names each), then the namespaces.
summary=""
count=0
while IFS=$'\t' read -r reason tests; do
  [[ -n "$reason" ]] || continue
  n=$(wc -w <<<"$tests")
  count=$((count + n))
  hint="see its output in Testing/Temporary/LastTest.log"
  for key in "${!allow[@]}"; do
    [[ "$reason" == "$key"* ]] && hint="${allow[$key]}"
  done
  names=$(tr ' ' '\n' <<<"$tests" | head -n 3 | paste -sd, - | sed 's/,/, /g')
  ((n > 3)) && names+=" and $((n - 3)) more"
  summary+="${summary:+; }\"$reason\": $names (to run: $hint)"
done < <(sed '/^$/d' <<<"$skips" | awk -F'\t' '{ t[$1] = t[$1] " " $2 } END { for (r in t) printf "%s\t%s\n", r, substr(t[r], 2) }' | sort)

if refusal=$(bash tests/support/private-pid-namespace.sh --probe); then
  namespaces="process tests ran in private PID namespaces"
else
  namespaces="no private PID namespaces here ($refusal): the process tests ran in a process scope of their own instead (for namespaces: run as root, or allow user namespaces, e.g. sysctl kernel.unprivileged_userns_clone=1 or kernel.apparmor_restrict_unprivileged_userns=0)"
fi
if ((count == 0)); then
  skipped="No test was skipped"
else
  skipped="$count $( ((count == 1)) && echo test was || echo tests were) skipped: $summary"
fi
echo "$skipped. ${namespaces^}."
exit "$status"
