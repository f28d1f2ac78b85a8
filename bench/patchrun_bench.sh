#!/usr/bin/env bash
# A whole patch run against the sum of its parts, measured in the same run:
#   qzpatch (headless driver) bringing a game folder from 100 to 104 through a loopback nginx
#   against  curl fetching the same four patch files  +  qzapplybench applying them one by one.
# Overhead = run / (downloads + applies) - 1 (goal: at most 2%). Each figure is the best of N
# rounds, each on a fresh copy of the folder at 100.
# Usage: bench/patchrun_bench.sh [pack MiB (64)] [rounds (3)]
#   4 packs, one changed per version: 4 x <pack MiB> of changes in all.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../scripts/lib/loopback-nginx.sh
. "$root/scripts/lib/loopback-nginx.sh"
pack_mib="${1:-64}"
rounds="${2:-3}"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j8 --target qzpatch qzdemotree qzapplybench qzpatchmaker expapply >/dev/null
bin="$root/build/default/bin"

work="$(mktemp -d "${TMPDIR:-/tmp}/qz-patchrun-bench-XXXXXX")"
nginx_pid=""
cleanup() {
  stop_loopback_nginx
  rm -rf "$work"
}
trap cleanup EXIT

echo "== writing versions 100 to 104 (4 packs of $pack_mib MiB) in $work"
"$bin/qzdemotree" "$work/server" --game "$work/game100" --expect "$work/expected" --install 100 --packs 4 \
  --pack-bytes $((pack_mib * 1024 * 1024)) >/dev/null

start_loopback_nginx "$work/server" "$work/nginx" || true
[[ -n "$port" ]] || { echo "nginx did not start" >&2; exit 1; }
url="http://127.0.0.1:$port"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

runs=(); downs=(); applies=()
for r in $(seq 1 "$rounds"); do
  # The whole run.
  rm -rf "$work/run" && cp -r "$work/game100" "$work/run"
  printf '[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\nPATCH_URL=%s/\n' "$url" >"$work/run/config.ini"
  sync
  t0=$(now)
  (cd "$work/run" && "$bin/qzpatch" --yes --quiet)
  t1=$(now)
  runs+=("$(calc "$t1 - $t0")")
  for f in "$work"/expected/Qzz/* "$work"/expected/bin64/Game.exe; do
    cmp -s "$f" "$work/run/${f#"$work/expected/"}" || { echo "run result differs: $f" >&2; exit 1; }
  done

  # The same downloads with curl, then the same applies alone.
  rm -rf "$work/ref" "$work/dl" && cp -r "$work/game100" "$work/ref" && mkdir -p "$work/dl"
  sync
  t0=$(now)
  for v in 101 102 103 104; do curl -sf -o "$work/dl/$v.QZP" "$url/patch/$v.QZP"; done
  t1=$(now)
  downs+=("$(calc "$t1 - $t0")")
  a=0
  for v in 101 102 103 104; do
    s=$("$bin/qzapplybench" "$work/dl/$v.QZP" "$work/ref")
    a=$(calc "$a + $s")
  done
  applies+=("$a")
  echo "round $r: run ${runs[-1]} s, downloads ${downs[-1]} s, applies $a s"
done

run=$(best "${runs[@]}"); down=$(best "${downs[@]}"); apply=$(best "${applies[@]}")
parts=$(calc "$down + $apply")
overhead=$(calc "($run / $parts - 1) * 100")
printf 'patch run 100->104 (%d MiB of changes): %.3f s; curl downloads %.3f s + applies %.3f s = %.3f s; overhead %.2f%% (goal <= 2%%)\n' \
  $((pack_mib * 4)) "$run" "$down" "$apply" "$parts" "$overhead"
