#!/usr/bin/env bash
# The main job end to end on this machine: installs what the build needs, builds the headless
# patch driver and the tools it needs, writes a demo patch server (versions 100 to 104 of a game of
# about DEMO_GAME_MIB MiB, full copy at 101), serves it with Debian's nginx on a free loopback port
# (throttled to DEMO_RATE per request, so that the progress can be followed), and lets the driver
# install the client into an empty demo game folder and patch it to 104. Checks that the folder is
# then at version 104 and byte-identical to the server's content of 104. Then the real launcher
# window does the same for a game folder at version 100 and starts the demo game
# (scripts/demo-launcher.sh: under xvfb-run, or on your display with DEMO_GUI=1). nginx is stopped
# on exit, whatever happens.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  cat <<'USAGE'
usage: scripts/demo.sh [--help]

Builds qzpatch, qzdemotree, qzpatchmaker, expapply.so and the launcher, writes a demo patch server, serves it with
nginx on loopback, installs and patches a fresh demo game folder with qzpatch and checks the result;
then installs the launcher, lets its window patch a game folder at the first version from its page
and start the demo game (under xvfb-run without a display), and saves screenshots.

Settings (environment):
  DEMO_DIR=<folder>   write the demo there and keep it (default: a temporary folder, removed)
  KEEP=1              keep the temporary folder
  DEMO_GAME_MIB=N     size of the demo game in MiB (default 200)
  DEMO_RATE=R         nginx's limit_rate per request, e.g. 10m, 500k, 0 for none (default 10m)
  JOBS=N              parallel build jobs (default: the number of cores)
  DEMO_GUI=1          show the launcher on your display instead of a virtual one
USAGE
}
for arg in "$@"; do
  case "$arg" in
    --help | -h) usage; exit 0 ;;
    *) echo "demo: unknown argument $arg" >&2; usage >&2; exit 2 ;;
  esac
done

cd "$repo"
# shellcheck source=lib/loopback-nginx.sh
. "$repo/scripts/lib/loopback-nginx.sh"
game_mib="${DEMO_GAME_MIB:-200}"
rate="${DEMO_RATE:-10m}"
jobs="${JOBS:-$(nproc)}"
[[ "$game_mib" =~ ^[0-9]+$ && "$game_mib" -ge 20 ]] || { echo "demo: DEMO_GAME_MIB must be a number of at least 20" >&2; exit 2; }

# Runs a step quietly: its output is shown only when it fails.
quietly() {
  local what=$1 log
  shift
  log="$(mktemp)"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "demo: FAILED: $what" >&2
    exit 1
  fi
  rm -f "$log"
}

started=$SECONDS
quietly "installing the packages (scripts/install-deps.sh)" bash scripts/install-deps.sh
echo "== packages installed ($((SECONDS - started)) s)"

started=$SECONDS
targets=(qzpatch qzdemotree qzpatchmaker expapply launcher qzscreenshot qzdemogame)
quietly "configuring the build" cmake --preset default
quietly "building ${targets[*]}" cmake --build --preset default -j"$jobs" --target "${targets[@]}"
echo "== built ${targets[*]} with $jobs jobs ($((SECONDS - started)) s)"
bin="$repo/build/default/bin"

work="${DEMO_DIR:-$(mktemp -d /tmp/qzdemo-XXXXXX)}"
mkdir -p "$work"
nginx_pid=""
cleanup() {
  stop_loopback_nginx
  if [[ "${KEEP:-0}" != 1 && -z "${DEMO_DIR:-}" ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

echo "== writing the demo patch server (a game of about $game_mib MiB) in $work/server"
rm -rf "$work/server" "$work/expected" "$work/game" "$work/nginx"
# Four packs of 4 MiB change from version to version; a fifth, which no version changes, makes up
# the size (the patches stay small, and quick to make). The launcher part below builds its game
# folder from the same options.
tree_args=(--first 100 --latest 104 --install 101 --packs 4 --pack-bytes 4194304 --size-mib "$game_mib")
"$bin/qzdemotree" "$work/server" --expect "$work/expected" "${tree_args[@]}"

echo "== starting nginx on a free loopback port"
start_loopback_nginx "$work/server" "$work/nginx" "$rate" || true
if [[ -z "$port" ]]; then
  echo "demo: nginx did not start (see $work/nginx/error.log)" >&2
  exit 1
fi
echo "   serving $work/server at http://127.0.0.1:$port/ (limit_rate $rate)"

echo "== creating the demo game folder $work/game"
mkdir -p "$work/game"
{
  cat <<INI
[CONFIG]
TITLE=STONEMARROW
COUNTRY=KR
LANGUAGE=EN
SERVICE=LIVE
PATCH_URL=http://127.0.0.1:$port/
LAUNCHER_URL=file://$repo/page/index.html
TELEMETRY_SALT=5B0E93C7A2D1486FB07C2E9D41A3F856

INI
  cat "$repo/tools/ui-texts-en.ini"
} >"$work/game/config.ini"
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
DEMO_BUILT=1 bash "$repo/scripts/demo-launcher.sh" "$work" "$port" "${tree_args[@]}"
