#!/usr/bin/env bash
# The main job end to end on this machine: installs what the build needs, builds the headless
# patch driver, writes a demo patch server (versions 100 to 104, full copy at 101), serves it with
# Debian's nginx on a free loopback port, and lets the driver install the client into an empty
# demo game folder and patch it to 104. Checks that the folder is then at version 104 and
# byte-identical to the server's content of 104. Then the real launcher window does the same for a
# game folder at version 100 and starts the demo game (scripts/demo-launcher.sh: under xvfb-run,
# or on your display with DEMO_GUI=1). nginx is stopped on exit, whatever happens.
#
#   scripts/demo.sh            (DEMO_DIR=<folder> to choose where the demo is written; KEEP=1 to
#                               keep it afterwards)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
# shellcheck source=lib/loopback-nginx.sh
. "$repo/scripts/lib/loopback-nginx.sh"

echo "== installing packages"
bash scripts/install-deps.sh

echo "== building"
cmake --preset default >/dev/null
cmake --build --preset default -j"${JOBS:-8}" --target qzpatch qzdemotree qzpatchmaker expapply
bin="$repo/build/default/bin"

work="${DEMO_DIR:-$(mktemp -d /tmp/qzdemo-XXXXXX)}"
mkdir -p "$work"
nginx_pid=""
cleanup() {
  stop_loopback_nginx
  if [[ "${KEEP:-0}" != 1 && -z "${DEMO_DIR:-}" ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

echo "== writing the demo patch server in $work/server"
rm -rf "$work/server" "$work/expected" "$work/game" "$work/nginx"
# The game-content model's versions; the launcher part below builds its game folder from the same.
tree_args=(--first 100 --latest 104 --install 101)
"$bin/qzdemotree" "$work/server" --expect "$work/expected" "${tree_args[@]}"

echo "== starting nginx on a free loopback port"
start_loopback_nginx "$work/server" "$work/nginx" || true
if [[ -z "$port" ]]; then
  echo "demo: nginx did not start (see $work/nginx/error.log)" >&2
  exit 1
fi
echo "   serving $work/server at http://127.0.0.1:$port/"

echo "== creating the demo game folder $work/game"
mkdir -p "$work/game"
cat >"$work/game/config.ini" <<INI
[CONFIG]
TITLE=STONEMARROW
COUNTRY=KR
LANGUAGE=EN
SERVICE=LIVE
PATCH_URL=http://127.0.0.1:$port/
LAUNCHER_URL=file://$repo/page/index.html
TELEMETRY_SALT=5B0E93C7A2D1486FB07C2E9D41A3F856

[EN]
3=Patch complete
23=Checking files
41=The launcher could not be updated
42=Cannot create a working folder
43=Checking the game version
44=Cannot download the version information
45=The version information is damaged
47=The game is up to date
49=The game version is newer than the server's
50=Cannot delete a file
51=Applying update
52=Cannot download an update
53=Cannot apply an update
54=Cannot record the game version
56=The game version does not match the server's
61=Repairing the game
62=Removing program files
65=Downloading game information
66=Checking game files
67=Downloading game files
68=Repair complete
70=Cannot create the repair marker
71=Cannot download program files
73=Cannot download game information
74=Cannot download a game file
75=Cannot list the game files
76=A downloaded game file is damaged
77=Game files are damaged
78=Some game files are damaged. Repair them now?
80=A program file could not be downloaded
85=Not enough free disk space
86=There may not be enough free disk space. Continue?
94=A repair is pending
95=Cannot mark the repair
97=Installing the game
98=Downloading program files
99=Checking game files
100=Downloading game files
101=A downloaded game file is damaged
110=Cannot update additional files
137=Repair the game before patching?
INI
# The launcher's own version pair, equal to the server's.
cp "$work/server/patcher_version" "$work/game/patcher_version"

echo "== running the patch driver: full install, then patch to the latest version"
(cd "$work/game" && "$bin/qzpatch" --yes)

echo "== checking the result"
version=$(od -An -t u4 -N 4 "$work/game/Qzz/qzd00000.meta" | tr -d ' ')
if [[ "$version" != 104 ]]; then
  echo "demo: FAILED: the client is at version $version, not 104" >&2
  exit 1
fi
mismatch=0
while IFS= read -r -d '' file; do
  rel="${file#"$work/expected/"}"
  if ! cmp -s "$file" "$work/game/$rel"; then
    echo "demo: FAILED: $rel differs from the server's version 104" >&2
    mismatch=1
  fi
done < <(find "$work/expected" -type f -print0)
((mismatch == 0)) || exit 1
count=$(find "$work/expected" -type f | wc -l)
echo "demo: OK: the demo game folder is at version 104; all $count game files are byte-identical to the server's version 104"

# The launcher window against the same server: patch a game folder at an older version from the
# page, then start the demo game through the page (scripts/demo-launcher.sh).
bash "$repo/scripts/demo-launcher.sh" "$work" "$port" "${tree_args[@]}"
