#!/usr/bin/env bash
# A patch run on a game folder that is already current, against curl fetching the two version files
# such a run needs ("patcher_version" and "client_version", one curl process, one connection), from
# the same loopback nginx. Each is a new process per round; rounds alternate which goes first and
# are paired: extra = qzpatch's wall time - curl's in the same round (goal: median at most 10 ms).
# The medians are reported with their range and the machine's load.
set -euo pipefail
usage() {
  echo "usage: bench/currentrun_bench.sh [rounds (21)]"
  echo "qzpatch on a current game folder against curl fetching the two version files."
}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/setup.sh
. "$root/bench/lib/setup.sh"
bench_check_args currentrun_bench 1 "$@"
rounds="${1:-21}"
cd "$root"
bench_build qzpatch qzdemotree qzpatchmaker expapply
bin="$root/build/default/bin"

bench_work currentrun-bench

"$bin/qzdemotree" "$work/server" --game "$work/game" --install 100 --packs 4 --pack-bytes 65536 >/dev/null
bench_nginx "$work/server" "$work/nginx"
printf '[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\nPATCH_URL=%s/\n' "$url" >"$work/game/config.ini"
# Brought to the latest version once; from then on every run finds it current.
(cd "$work/game" && "$bin/qzpatch" --yes --quiet 2>/dev/null) || { echo "the first run failed" >&2; exit 1; }
(cd "$work/game" && "$bin/qzpatch" --yes --quiet 2>/dev/null) || { echo "the second run failed" >&2; exit 1; }
tail -n 5 "$work/game/update.log" | grep -q "Up-to-date" || { echo "the second run found the folder not current" >&2; exit 1; }

# Seconds of one command's wall time ($EPOCHREALTIME: no process of its own around the command).
elapsed() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@"
  t1=$EPOCHREALTIME
  calc "$t1 - $t0"
}
run_driver() { (cd "$work/game" && "$bin/qzpatch" --yes --quiet 2>/dev/null); }
run_curl() {
  curl -sf -o "$work/pv" "$url/patcher_version" -o "$work/cv" "$url/client_version"
  cmp -s "$work/cv" "$work/server/client_version" || { echo "curl fetched a different client_version" >&2; exit 1; }
}

echo "== load average at the start: $(load_average)"
drivers=(); curls=(); extras=()
for r in $(seq 1 "$rounds"); do
  if ((r % 2 == 1)); then d=$(elapsed run_driver); c=$(elapsed run_curl); first=qzpatch
  else c=$(elapsed run_curl); d=$(elapsed run_driver); first=curl; fi
  drivers+=("$d"); curls+=("$c"); extras+=("$(calc "($d - $c) * 1000")")
  printf 'round %d (%s first): qzpatch %.1f ms, curl %.1f ms, extra %.1f ms\n' "$r" "$first" \
    "$(calc "$d * 1000")" "$(calc "$c * 1000")" "${extras[-1]}"
done
echo "== load average at the end: $(load_average)"
printf 'current run, %d rounds: qzpatch %.1f ms (%s), curl %.1f ms (%s); extra %.1f ms (paired, range %s; goal <= 10 ms)\n' \
  "$rounds" "$(calc "$(median "${drivers[@]}") * 1000")" "$(range_ms "${drivers[@]}")" \
  "$(calc "$(median "${curls[@]}") * 1000")" "$(range_ms "${curls[@]}")" "$(median "${extras[@]}")" "$(range "${extras[@]}")"
