#!/usr/bin/env bash
# A whole patch run against the sum of its parts, measured in the same run:
#   qzpatch (headless driver) bringing a game folder from 100 to 104 through a loopback nginx
#   against  curl fetching the same four patch files  +  qzapplybench applying them one by one,
#   and against  curl fetching them  +  hpatchz applying HDiffPatch diffs of the same four changes
#   (made once with hdiffz from the folder at each version), each followed by `sync -f` of the
#   folder's file system (ours is durable: each version is on the disk before the run records it
#   and goes on to the next).
# The downloads are also fetched with qzcurlget (the smallest libcurl client, with the driver's
# receive buffer size), and every reference download is compared byte for byte with the server's
# file; the hpatchz result is compared with version 104 like the run's. Download phases are taken
# from nginx's access log (start of the first patch request to the end of the last, millisecond
# times), so the driver's phase is measured like the references'. The driver's peak resident memory
# is read by GNU time. Rounds alternate which side goes first (odd rounds: the driver); each round's
# figures are paired (overhead = run / (curl downloads + applies) - 1, goal at most 2%; ratio = run /
# (curl downloads + hpatchz + sync -f), goal at most 0.6) and the medians of the paired values are
# reported with their range and the load average of each round. Each round starts from a fresh copy
# of the folder at 100, after a sync.
# 4 packs, one changed per version: 4 x <pack MiB> of changes in all.
set -euo pipefail
usage() {
  echo "usage: bench/patchrun_bench.sh [pack MiB (64)] [rounds (3)]"
  echo "A whole patch run by qzpatch against curl downloads plus qzapplybench applies of the same patches."
}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/setup.sh
. "$root/bench/lib/setup.sh"
bench_check_args patchrun_bench 2 "$@"
pack_mib="${1:-64}"
rounds="${2:-3}"
cd "$root"
bench_build qzpatch qzdemotree qzapplybench qzpatchmaker expapply qzcurlget hdiffz hpatchz
command -v /usr/bin/time >/dev/null || { echo "GNU time (/usr/bin/time) is missing: scripts/install-deps.sh" >&2; exit 1; }
bin="$root/build/default/bin"

bench_work patchrun-bench

echo "== writing versions 100 to 104 (4 packs of $pack_mib MiB) in $work"
"$bin/qzdemotree" "$work/server" --game "$work/game100" --expect "$work/expected" --install 100 --packs 4 \
  --pack-bytes $((pack_mib * 1024 * 1024)) >/dev/null

echo "== making HDiffPatch diffs of the same changes (hdiffz, once)"
prev="$work/game100"
for v in 101 102 103 104; do
  rm -rf "$work/v$v" && cp -r "$prev" "$work/v$v"
  "$bin/qzapplybench" "$work/server/patch/$v.QZP" "$work/v$v" >/dev/null
  "$bin/hdiffz" -s-64 -c-zlib "$prev" "$work/v$v" "$work/hdiff$v.Qzp" >/dev/null
  [[ $prev == "$work/game100" ]] || rm -rf "$prev"
  prev="$work/v$v"
done
rm -rf "$prev"

bench_nginx "$work/server" "$work/nginx"
access="$work/nginx/access.log"

log_lines() { wc -l <"$access"; }
# Seconds from the start of the first patch GET to the end of the last one, in the access-log
# lines after line $1 ("$msec $request_time $status $request_method $uri $body_bytes_sent").
patch_phase() {
  tail -n +"$(($1 + 1))" "$access" | awk '$4 == "GET" && $5 ~ /^\/patch\// {
      s = $1 - $2; if (first == "" || s < first) first = s; if ($1 > last) last = $1 }
    END { printf "%.3f", last - first }'
}

# A fresh copy of the folder at 100 in $work/run with the driver's "config.ini", after a sync.
fresh_run_folder() {
  rm -rf "$work/run" && cp -r "$work/game100" "$work/run"
  printf '[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\nPATCH_URL=%s/\n' "$url" >"$work/run/config.ini"
  sync
}
# Every file of version 104 in the folder $1 equals the expected one; else names the first that
# differs as "$2 result differs" and stops.
check_against_expected() {
  local dir=$1 label=$2 f
  for f in "$work"/expected/Qzz/* "$work"/expected/bin64/Game.exe; do
    cmp -s "$f" "$dir/${f#"$work/expected/"}" || { echo "$label result differs: $f" >&2; exit 1; }
  done
}

echo "== load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
runs=(); downs=(); libdowns=(); applies=(); overheads=(); phase_curl=(); phase_lib=()
run_driver() {
  fresh_run_folder
  local mark t0 t1
  mark=$(log_lines)
  t0=$(now)
  (cd "$work/run" && /usr/bin/time -f %M -o "$work/peak" "$bin/qzpatch" --yes --quiet)
  t1=$(now)
  run=$(calc "$t1 - $t0")
  peak=$(calc "$(cat "$work/peak") / 1024")
  driver_phase=$(patch_phase "$mark")
  check_against_expected "$work/run" run
}
# Fetches the four patch files with the command $1 ("curl" or "libcurl") into $work/$1; sets
# fetch_time and fetch_phase; every file must equal the server's byte for byte.
fetch_patches() {
  local tool=$1 mark t0 t1 v
  rm -rf "${work:?}/$tool" && mkdir -p "$work/$tool"
  sync
  mark=$(log_lines)
  t0=$(now)
  for v in 101 102 103 104; do
    if [[ $tool == curl ]]; then curl -sf -o "$work/$tool/$v.QZP" "$url/patch/$v.QZP"
    else "$bin/qzcurlget" "$url/patch/$v.QZP" "$work/$tool/$v.QZP"; fi
  done
  t1=$(now)
  fetch_time=$(calc "$t1 - $t0")
  fetch_phase=$(patch_phase "$mark")
  for v in 101 102 103 104; do
    cmp -s "$work/server/patch/$v.QZP" "$work/$tool/$v.QZP" || { echo "$tool download differs: $v.QZP" >&2; exit 1; }
  done
}
run_parts() {
  fetch_patches curl
  down=$fetch_time; curl_phase=$fetch_phase
  fetch_patches libcurl
  libdown=$fetch_time; lib_phase=$fetch_phase
  rm -rf "$work/ref" && cp -r "$work/game100" "$work/ref" && sync
  apply=0
  local v s
  for v in 101 102 103 104; do
    s=$("$bin/qzapplybench" "$work/curl/$v.QZP" "$work/ref")
    apply=$(calc "$apply + $s")
  done
  rm -rf "$work/hp" && cp -r "$work/game100" "$work/hp" && sync
  local t0 t1
  t0=$(now)
  for v in 101 102 103 104; do
    "$bin/hpatchz" -f "$work/hp" "$work/hdiff$v.Qzp" "$work/hp" >/dev/null
    sync -f "$work/hp"
  done
  t1=$(now)
  hpatch=$(calc "$t1 - $t0")
  check_against_expected "$work/hp" hpatchz
}

driver_phases=(); hpatches=(); hratios=(); peaks=()
for r in $(seq 1 "$rounds"); do
  if ((r % 2 == 1)); then run_driver; run_parts; first=driver; else run_parts; run_driver; first=parts; fi
  runs+=("$run"); downs+=("$down"); libdowns+=("$libdown"); applies+=("$apply"); hpatches+=("$hpatch")
  driver_phases+=("$driver_phase"); phase_curl+=("$curl_phase"); phase_lib+=("$lib_phase"); peaks+=("$peak")
  overheads+=("$(calc "($run / ($down + $apply) - 1) * 100")")
  hratios+=("$(calc "$run / ($down + $hpatch)")")
  printf 'round %d (%s first, load %s): run %.3f s (downloads %.3f s, peak %.1f MiB); curl %.3f s (downloads %.3f s), libcurl %.3f s (downloads %.3f s), applies %.3f s, hpatchz + sync -f %.3f s; overhead %.2f%%, run / (curl + hpatchz + sync -f) %.3f\n' \
    "$r" "$first" "$(cut -d' ' -f1 /proc/loadavg)" "$run" "$driver_phase" "$peak" "$down" "$curl_phase" "$libdown" \
    "$lib_phase" "$apply" "$hpatch" "${overheads[-1]}" "${hratios[-1]}"
done
echo "== load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# The driver's memory by kind, in untimed runs: its resident memory is the shared libraries and the
# program mapped at the start plus its private (anonymous) memory, sampled every 5 ms.
probe_anon=(); probe_file=()
for r in 1 2 3; do
  fresh_run_folder
  (cd "$work/run" && exec "$bin/qzpatch" --yes --quiet) &
  probe_pid=$!
  max_anon=0; max_file=0
  while [[ -r /proc/$probe_pid/status ]] && ! grep -q '^State:.*Z' "/proc/$probe_pid/status" 2>/dev/null; do
    read -r anon file < <(awk '/^RssAnon/ { a = $2 } /^RssFile/ { f = $2 } END { print a + 0, f + 0 }' \
      "/proc/$probe_pid/status" 2>/dev/null || echo "0 0")
    ((anon > max_anon)) && max_anon=$anon
    ((file > max_file)) && max_file=$file
    sleep 0.005
  done
  wait "$probe_pid"
  probe_anon+=("$(calc "$max_anon / 1024")"); probe_file+=("$(calc "$max_file / 1024")")
done

ratios_curl=(); ratios_lib=()
for i in "${!driver_phases[@]}"; do
  ratios_curl+=("$(calc "${driver_phases[$i]} / ${phase_curl[$i]}")")
  ratios_lib+=("$(calc "${driver_phases[$i]} / ${phase_lib[$i]}")")
done
printf 'patch run 100->104 (%d MiB of changes), medians of %d rounds: run %.3f s; curl downloads %.3f s + applies %.3f s; overhead %.2f%% (paired, range %s; goal <= 2%%)\n' \
  $((pack_mib * 4)) "$rounds" "$(median "${runs[@]}")" "$(median "${downs[@]}")" "$(median "${applies[@]}")" \
  "$(median "${overheads[@]}")" "$(range "${overheads[@]}")"
printf 'download phase (nginx log): driver %.3f s, curl %.3f s, libcurl %.3f s; driver/curl %.3f (%s), driver/libcurl %.3f (%s)\n' \
  "$(median "${driver_phases[@]}")" "$(median "${phase_curl[@]}")" "$(median "${phase_lib[@]}")" \
  "$(median "${ratios_curl[@]}")" "$(range "${ratios_curl[@]}")" "$(median "${ratios_lib[@]}")" "$(range "${ratios_lib[@]}")"
printf 'against curl + hpatchz + sync -f: hpatchz + sync -f %.3f s (%s); run / (curl downloads + hpatchz + sync -f) %.3f (paired, range %s; goal <= 0.6)\n' \
  "$(median "${hpatches[@]}")" "$(range "${hpatches[@]}")" "$(median "${hratios[@]}")" "$(range "${hratios[@]}")"
printf "driver's peak resident memory (GNU time): %.1f MiB (range %s MiB; goal <= 20 MiB); of it, in 3 untimed runs: private (anonymous) at most %.1f MiB (%s), shared libraries and program %.1f MiB (%s)\n" \
  "$(median "${peaks[@]}")" "$(range "${peaks[@]}")" "$(median "${probe_anon[@]}")" "$(range "${probe_anon[@]}")" \
  "$(median "${probe_file[@]}")" "$(range "${probe_file[@]}")"
