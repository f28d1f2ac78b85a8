#!/usr/bin/env bash
# The launcher window end to end, the second part of scripts/demo.sh: installs the launcher
# (`cmake --install`) into <demo folder>/launcher, makes an empty demo game folder, and starts the
# installed launcher in it against the demo's nginx, the files served slowly enough to watch: the
# launcher installs the game (the demo game "bin64/stonemarrow64.exe" among its files) and then
# updates it to the latest version in one run. On a disk with less than 60 GiB free the launcher
# asks before it installs; the demo answers "Yes" with Return, as a player would, and keeps a
# screenshot of the question. The page is a copy of the default page with a small script that
# presses its buttons as a user would (tests/data/launcher/autopilot.js): "Patch" once the window
# shows, "Start" once the page shows 100 % and this script has its screenshot. It checks that the
# folder ends at the latest version, byte-identical to the server's, that the launcher started the
# demo game in "bin64" with its arguments and then closed with exit code 0, and saves screenshots of
# the splash, the install, the update and the finished window in build/default/demo-screenshots
# (DEMO_SCREENSHOTS=<folder> for another place).
#
# Without a display (or without DEMO_GUI=1) it runs on a private X server (xvfb-run); with
# DEMO_GUI=1 and a display it runs on that display, and the screenshots show the whole screen. The
# launcher keeps its options and desktop entries in <demo folder>/home, never in the user's home.
#
#   scripts/demo-launcher.sh <demo folder> <nginx port> <qzdemotree options...>
#     (the demo's server tree is <demo folder>/server, the latest game in <demo folder>/expected)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$repo/build/default/bin"

if [[ "${1:-}" != --on-display ]]; then
  (($# >= 2)) || { echo "usage: $0 <demo folder> <nginx port> <qzdemotree options...>" >&2; exit 2; }
  work=$1
  port=$2
  shift 2

  # scripts/demo.sh has built everything already.
  if [[ "${DEMO_BUILT:-0}" != 1 ]]; then
    echo "== building the launcher"
    cmake --build --preset default -j"${JOBS:-$(nproc)}" --target launcher qzscreenshot qzdemogame qzdemotree
  fi
  echo "== installing the launcher into $work/launcher"
  rm -rf "${work:?}/launcher" "${work:?}/launcher-game" "${work:?}/launcher-tree" "${work:?}/home"
  cmake --install build/default --prefix "$work/launcher" >/dev/null

  echo "== creating the empty demo game folder $work/launcher-game (the launcher installs the game)"
  mkdir -p "$work/launcher-game"

  # The page with the autopilot, served beside the patch files by the same nginx.
  page="$work/server/launcher-page"
  rm -rf "$page"
  cp -r "$repo/page" "$page"
  cp "$repo/tests/data/launcher/autopilot.js" "$page/"
  sed -i 's#<script src="launcher.js"></script>#&\n<script src="autopilot.js"></script>#' "$page/index.html"

  # About four seconds of patch downloads, whatever the size of the demo's patches (the install
  # takes as much longer as the game is larger than the patches).
  patch_bytes=$(cat "$work/server/patch/"*.QZP | wc -c)
  rate=$((patch_bytes / 4))
  ((rate >= 65536)) || rate=65536
  {
    echo "[CONFIG]"
    echo "TITLE=STONEMARROW"
    echo "COUNTRY=KR"
    echo "LANGUAGE=EN"
    echo "PATCH_URL=http://127.0.0.1:$port/slow/$rate/"
    echo "LAUNCHER_URL=http://127.0.0.1:$port/launcher-page/index.html"
    echo "TELEMETRY_SALT=5B0E93C7A2D1486FB07C2E9D41A3F856"
    cat "$repo/tools/ui-texts-en.ini"
  } >"$work/launcher-game/config.ini"
  cp "$work/server/patcher_version" "$work/launcher-game/patcher_version"

  home="$work/home"
  export DEMO_SCREENSHOTS="${DEMO_SCREENSHOTS:-$repo/build/default/demo-screenshots}"
  rm -f "$DEMO_SCREENSHOTS"/{splash,install-question,installing,patching,finished}.png
  mkdir -p "$home/Documents" "$DEMO_SCREENSHOTS"
  export XAUTHORITY="${XAUTHORITY:-${HOME:-/root}/.Xauthority}"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_DOCUMENTS_DIR="$home/Documents"
  # Qt wants a runtime folder of the user's own (mode 0700); without one (no desktop session, as
  # under xvfb-run) each Qt program would say so. A desktop session's own stays (its display
  # socket may live there).
  if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    mkdir -p -m 0700 "$home/runtime"
    export XDG_RUNTIME_DIR="$home/runtime"
  fi
  if [[ "${DEMO_GUI:-0}" == 1 && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "== running the launcher on your display"
    exec bash "$0" --on-display "$work"
  fi
  echo "== running the launcher on a private X server"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --on-display "$work"
fi

# ---- on the display ---------------------------------------------------------------------------
work=$2
game="$work/launcher-game"
shots="$DEMO_SCREENSHOTS"
console="$game/console.log"
launcher_pid=""
fail() {
  echo "demo: FAILED: $*" >&2
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null
  exit 1
}
# Waits up to $2 seconds for a line of the page's console matching the pattern $1; prints it.
wait_console() {
  local line
  for _ in $(seq 1 $(($2 * 10))); do
    line=$(grep -aoE "$1" "$console" 2>/dev/null | head -n 1 || true)
    if [[ -n "$line" ]]; then
      echo "$line"
      return 0
    fi
    kill -0 "$launcher_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
version() { od -An -t u4 -N 4 "$game/Qzz/qzd00000.meta" | tr -d ' '; }

installs=0
if [[ -d "$game/Qzz" ]]; then
  echo "   the game folder is at version $(version)"
else
  installs=1
  echo "   the game folder holds no game yet"
fi
(cd "$game" && exec "$work/launcher/StonemarrowPatcher32.qze" >"$work/launcher.out" 2>&1) &
launcher_pid=$!

"$bin/qzscreenshot" "$shots/splash.png" --wait-content 30000 >/dev/null || fail "nothing showed on the screen"
echo "   splash: $shots/splash.png"
wait_console 'autopilot: pressing [A-Z]+' 60 >/dev/null || fail "the launcher window did not get ready (see $work/launcher.out)"
echo "   the page is ready; the autopilot pressed the patch button"
if ((installs)) && (($(df --output=avail -m "$game" | tail -n 1) < 61440)); then
  # With less than 60 GiB free the launcher asks before it installs (UI text 86, default Yes): the
  # demo answers it as a player would, with Return on the question.
  box=$(timeout 60 xdotool search --sync --onlyvisible --name '^Launcher$' | head -n 1) ||
    fail "the launcher did not ask before installing on a disk with less than 60 GiB free"
  sleep 0.5
  "$bin/qzscreenshot" "$shots/install-question.png" >/dev/null || fail "no screenshot of the question"
  echo "   less than 60 GiB free: the launcher asks before installing: $shots/install-question.png"
  xdotool windowfocus --sync "$box" key Return || fail "could not answer the launcher's question"
fi
if ((installs)); then
  # The install: once its download has brought a few percent of the game.
  wait_console 'autopilot: download 1 of [^ ]+ button 1' 60 >/dev/null || fail "the launcher did not start installing the game"
  progress=$(wait_console 'autopilot: progress ([4-9]|[1-9][0-9]) button 1 size [1-9][^"]*' 120) ||
    fail "no install progress in the page"
  sleep 1  # the window paints what the page shows a moment later
  "$bin/qzscreenshot" "$shots/installing.png" >/dev/null || fail "no screenshot of the install"
  echo "   installing (${progress#autopilot: }): $shots/installing.png"
fi
# The update to the latest version: the download of the patches. Its size may reach the page just
# before the button leaves the install's state (1) for the update's (2).
download=$(wait_console "autopilot: download $((installs + 1)) of [^ ]+ button [12]" 300) ||
  fail "the launcher did not update the game"
sleep 1.5
"$bin/qzscreenshot" "$shots/patching.png" >/dev/null || fail "no screenshot of the patching"
echo "   patching (${download#autopilot: }): $shots/patching.png"
done_line=$(wait_console 'autopilot: done: [^"]*' 300) || fail "the patch did not end with 100 % and the idle button"
sleep 0.5  # let the page paint its last state
"$bin/qzscreenshot" "$shots/finished.png" >/dev/null || fail "no screenshot of the finished window"
echo "   ${done_line#autopilot: }: $shots/finished.png"

[[ "$(version)" == "$(od -An -t u4 -N 4 "$work/expected/Qzz/qzd00000.meta" | tr -d ' ')" ]] ||
  fail "the game folder is at version $(version), not the latest"
while IFS= read -r -d '' file; do
  rel="${file#"$work/expected/"}"
  cmp -s "$file" "$game/$rel" || fail "$rel differs from the server's latest version"
done < <(find "$work/expected" -type f -print0)
echo "   the game folder is at version $(version), byte-identical to the server's"

touch "$work/server/launcher-page/autopilot-start"
run="$game/bin64/demogame-run.txt"
for _ in $(seq 1 300); do [[ -s "$run" ]] && break; sleep 0.1; done
[[ -s "$run" ]] || fail "the demo game did not start"
echo "   the launcher started the demo game:"
sed 's/^/     /' "$run"
grep -qxF "cwd $(cd "$game/bin64" && pwd -P)" "$run" || fail "the demo game did not run in bin64"
[[ "$(grep '^arg ' "$run")" == "arg bin64/stonemarrow64.exe" ]] || fail "the demo game got other arguments"
touch "$game/bin64/demogame-stop"

code=0
wait "$launcher_pid" || code=$?
launcher_pid=""
((code == 0)) || fail "the launcher ended with exit code $code (see $work/launcher.out)"
echo "demo: OK: the launcher patched the demo game to version $(version), started it and closed with exit code 0;"
echo "      screenshots in $shots"
