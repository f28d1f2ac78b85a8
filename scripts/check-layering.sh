#!/usr/bin/env bash
# Checks that every module includes only headers of the layers it stands on (docs/ARCHITECTURE.md):
# Platform on the OS; the Foundation and the launcher environment each on Platform and never on
# each other; the patch engine on those three; the browser-engine layer on nothing of the launcher
# (its Qt side on its interfaces, its interfaces on no Qt side); the shell on everything, its
# Qt-free part (browser/, renderer/) on no Qt side; the stand-ins are loaded at run time, so only
# the commit journal, the decompressors and the apply library's interface header are shared with
# the patch engine, and the sign-in component's interface header with the shell. Tools,
# benchmarks and fuzz targets may use any module but no test helper; only tests use the engine's
# recording fake.
#
#   scripts/check-layering.sh [source root]     (default: this repository)
#
# Looks at every #include "..." of the C and C++ files under the module folders of the root.
# Includes that name no project folder (system and third-party headers) are not checked. Exits 1
# and names each offending include when there is any.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
[[ -d "$root" ]] || { echo "check-layering: no folder $root" >&2; exit 2; }

# module folder | what it may include: prefixes tried in order, the first that matches decides
# ("+" allows, "-" refuses); an include that matches none is refused. The longest module folder
# that holds a file is its module.
rules=$(cat <<'RULES'
Platform/                  | +Platform/
Foundation/                | +Foundation/ +Platform/
QZLauncherCEF/environment/ | +QZLauncherCEF/environment/ +Platform/
QZPatcherLib/              | +QZPatcherLib/ +Foundation/ +QZLauncherCEF/environment/ +Platform/ +StandIns/expapply/CommitJournal.h +StandIns/expapply/HDiffDecompress.h +StandIns/expapply/ExpApply.h
StandIns/                  | +StandIns/ +Platform/
QZLauncherCEF/engine/fake/ | +QZLauncherCEF/engine/
QZLauncherCEF/engine/qt/   | -QZLauncherCEF/engine/fake/ +QZLauncherCEF/engine/ +Platform/
QZLauncherCEF/engine/      | -QZLauncherCEF/engine/fake/ -QZLauncherCEF/engine/qt/ +QZLauncherCEF/engine/ +Platform/
QZLauncherCEF/cefclient/browser/osr_qt/ | -QZLauncherCEF/engine/fake/ -QZLauncherCEF/cefclient/qt/ -QZLauncherCEF/cefclient/launcher/ +QZLauncherCEF/ +QZPatcherLib/ +Foundation/ +Platform/
QZLauncherCEF/cefclient/browser/ | -QZLauncherCEF/engine/fake/ -QZLauncherCEF/engine/qt/ -QZLauncherCEF/cefclient/browser/osr_qt/ -QZLauncherCEF/cefclient/qt/ -QZLauncherCEF/cefclient/launcher/ +QZLauncherCEF/ +QZPatcherLib/ +Foundation/ +Platform/ +StandIns/auth/AuthComponentApi.h
QZLauncherCEF/cefclient/renderer/ | -QZLauncherCEF/engine/fake/ -QZLauncherCEF/engine/qt/ -QZLauncherCEF/cefclient/browser/osr_qt/ -QZLauncherCEF/cefclient/qt/ -QZLauncherCEF/cefclient/launcher/ +QZLauncherCEF/ +QZPatcherLib/ +Foundation/ +Platform/
QZLauncherCEF/cefclient/qt/ | -QZLauncherCEF/engine/fake/ -QZLauncherCEF/cefclient/browser/osr_qt/ -QZLauncherCEF/cefclient/launcher/ +QZLauncherCEF/ +QZPatcherLib/ +Foundation/ +Platform/
QZLauncherCEF/cefclient/   | -QZLauncherCEF/engine/fake/ +QZLauncherCEF/ +QZPatcherLib/ +Foundation/ +Platform/ +StandIns/auth/AuthComponentApi.h
tools/fixtures/            | +tools/fixtures/ +QZPatcherLib/MetaDataPackageDesc.h +Foundation/ +Platform/
tools/                     | -tests/ -QZLauncherCEF/engine/fake/ +*
bench/                     | -tests/ -QZLauncherCEF/engine/fake/ +*
fuzz/                      | -tests/ -QZLauncherCEF/engine/fake/ +*
tests/                     | +*
RULES
)
# Folders whose headers are the project's; anything else is a system or third-party header.
project_folders="Platform/ Foundation/ QZLauncherCEF/ QZPatcherLib/ StandIns/ tools/ bench/ fuzz/ tests/"

cd "$root"
mapfile -d '' files < <(find . -type f \( -name '*.h' -o -name '*.cc' -o -name '*.c' -o -name '*.cpp' \) \
                          -not -path './build/*' -not -path './.cache/*' -not -path './.git/*' -print0 | sort -z)

awk -v rules="$rules" -v projectFolders="$project_folders" '
  BEGIN {
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; i++) {
      if (split(lines[i], parts, "|") != 2) continue
      module = parts[1]; gsub(/[ \t]/, "", module)
      modules[++moduleCount] = module
      allow[module] = parts[2]
    }
    split(projectFolders, folders, " ")
    bad = 0
  }
  FNR == 1 {
    path = FILENAME; sub(/^\.\//, "", path)
    module = ""
    for (i = 1; i <= moduleCount; i++) {
      m = modules[i]
      if (substr(path, 1, length(m)) == m && length(m) > length(module)) module = m
    }
  }
  module != "" && /^[ \t]*#[ \t]*include[ \t]*"/ {
    header = $0
    sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
    project = 0
    for (f in folders) if (substr(header, 1, length(folders[f])) == folders[f]) project = 1
    if (!project) next
    verdict = "-"
    count = split(allow[module], items, " ")
    for (i = 1; i <= count; i++) {
      item = items[i]
      sign = substr(item, 1, 1); prefix = substr(item, 2)
      if (prefix == "*" || substr(header, 1, length(prefix)) == prefix) { verdict = sign; break }
    }
    if (verdict != "+") {
      allowed = allow[module]; gsub(/^[ \t]+|[ \t]+$/, "", allowed)
      printf "%s:%d: includes \"%s\", which %s may not include (it may include: %s)\n", path, FNR, header, module, allowed
      bad = 1
    }
  }
  END { exit bad }
' "${files[@]}" || { echo "check-layering: a module includes a header of a layer it does not stand on" >&2; exit 1; }
echo "check-layering: every include of ${#files[@]} files follows the layers"
