#!/usr/bin/env bash
# Patch-apply throughput on a game folder with scattered edits:
#   applyPatch on an HDiffPatch diff   against hpatchz on the same diff      (goal: ratio >= 0.95)
#   applyPatch through expapply.so     against hpatchz for the same changes (goal: ratio >= 1.0)
# Ours is durable (everything flushed to the disk before success is reported); so that the
# comparison is fair, hpatchz is timed together with a file-system sync after it. Each round runs
# the three on fresh copies of the old folder, in an order that rotates from round to round, and
# its ratios are taken within the round; the median of the rounds' ratios is reported, with the
# machine's load average.
# Ratio = reference time / our time (above 1: we are faster).
set -euo pipefail
usage() {
  echo "usage: bench/apply_bench.sh [build dir (build/default)] [size MiB (512)] [rounds (5)]"
  echo "Patch-apply throughput of applyPatch against hpatchz (with a sync), median of the rounds."
}
for arg in "$@"; do
  case "$arg" in
    --help | -h) usage; exit 0 ;;
    -*) echo "apply_bench: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done
(($# <= 3)) || { usage >&2; exit 2; }
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/default}"
size_mib="${2:-512}"
runs="${3:-5}"
bin="$build/bin"
for tool in hdiffz hpatchz qzpatchmaker qzapplybench expapply.so; do
  [[ -e "$bin/$tool" ]] || { echo "missing $bin/$tool: build the default preset first" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/qz-apply-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
files=16
file_mib=$((size_mib / files))
echo "== building a ${size_mib} MiB folder ($files files) with scattered edits in $work"
mkdir -p "$work/old/Data" "$work/new/Data"
for i in $(seq 1 $files); do
  head -c $((file_mib * 1024 * 1024)) /dev/urandom > "$work/old/Data/pack$i.bin"
  cp "$work/old/Data/pack$i.bin" "$work/new/Data/pack$i.bin"
  # 24 edits of 16 KiB at spread offsets in every file.
  for k in $(seq 1 24); do
    off=$(( (k * 2654435761 + i * 40503) % (file_mib * 64 - 1) ))
    head -c 16384 /dev/urandom | dd of="$work/new/Data/pack$i.bin" bs=16384 seek="$off" conv=notrunc status=none
  done
done
head -c $((4 * 1024 * 1024)) /dev/urandom > "$work/new/Data/added.bin"
head -c $((1024 * 1024)) /dev/urandom > "$work/old/Data/removed.bin"

echo "== making the patches"
"$bin/hdiffz" -s-64 -c-zlib "$work/old" "$work/new" "$work/p.Qzp" > /dev/null
"$bin/qzpatchmaker" -c zlib "$work/old" "$work/new" "$work/p.QZP" > /dev/null
ls -l "$work/p.Qzp" "$work/p.QZP" | awk '{print "   " $5 " bytes  " $9}'

fresh() { rm -rf "$work/game"; cp -r "$work/old" "$work/game"; sync; }
check() { diff -r -q "$work/game" "$work/new" > /dev/null || { echo "result differs from the new folder ($1)" >&2; exit 1; }; }
now() { date +%s.%N; }

# Each prints its seconds.
run_hpatchz() {
  fresh; local t0 t1; t0=$(now)
  "$bin/hpatchz" -f "$work/game" "$work/p.Qzp" "$work/game" > /dev/null; sync -f "$work/game"
  t1=$(now); check hpatchz; awk "BEGIN{print $t1 - $t0}"
}
run_ours() {  # $1: patch file
  fresh; local t0 t1; t0=$(now)
  "$bin/qzapplybench" "$1" "$work/game" > /dev/null
  t1=$(now); check "applyPatch $1"; awk "BEGIN{print $t1 - $t0}"
}

echo "== $runs rounds (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
ratios_hd=(); ratios_rt=()
for r in $(seq 1 "$runs"); do
  declare -A t=()
  order=(hpatchz hdiff expapply)
  shift_by=$(( (r - 1) % 3 ))
  order=("${order[@]:$shift_by}" "${order[@]:0:$shift_by}")
  for which in "${order[@]}"; do
    case $which in
      hpatchz) t[$which]=$(run_hpatchz) ;;
      hdiff) t[$which]=$(run_ours "$work/p.Qzp") ;;
      expapply) t[$which]=$(run_ours "$work/p.QZP") ;;
    esac
  done
  rd=$(awk "BEGIN{print ${t[hpatchz]} / ${t[hdiff]}}"); rr=$(awk "BEGIN{print ${t[hpatchz]} / ${t[expapply]}}")
  ratios_hd+=("$rd"); ratios_rt+=("$rr")
  printf "round %d (%s): hpatchz+sync %.3f s  HDiffPatch path %.3f s (%.3f)  stand-in %.3f s (%.3f)\n" \
    "$r" "${order[*]}" "${t[hpatchz]}" "${t[hdiff]}" "$rd" "${t[expapply]}" "$rr"
  unset t
done
median() { printf "%s\n" "$@" | sort -g | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-34s median ratio %.3f (goal >= 0.95)\n" "applyPatch, HDiffPatch path" "$(median "${ratios_hd[@]}")"
printf "%-34s median ratio %.3f (goal >= 1.0)\n" "applyPatch, expapply stand-in" "$(median "${ratios_rt[@]}")"
