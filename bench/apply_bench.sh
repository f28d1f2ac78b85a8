#!/usr/bin/env bash
# Patch-apply throughput on a game folder with scattered edits:
#   applyPatch on an HDiffPatch diff   against hpatchz on the same diff      (goal: ratio >= 0.95)
#   applyPatch through expapply.so     against hpatchz for the same changes (goal: ratio >= 0.9)
# Ratio = reference time / our time (above 1: we are faster). Each figure is the best of N runs,
# each on a fresh copy of the old folder.
# Usage: bench/apply_bench.sh [build dir (build/default)] [size MiB (512)] [runs (3)]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/default}"
size_mib="${2:-512}"
runs="${3:-3}"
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

best_hpatchz=""; best_hd=""; best_rt=""
min() { if [[ -z "$1" ]] || awk "BEGIN{exit !($2 < $1)}"; then echo "$2"; else echo "$1"; fi; }
for r in $(seq 1 "$runs"); do
  fresh; t0=$(now); "$bin/hpatchz" -f "$work/game" "$work/p.Qzp" "$work/game" > /dev/null; t1=$(now); check hpatchz
  best_hpatchz=$(min "$best_hpatchz" "$(awk "BEGIN{print $t1 - $t0}")")
  fresh; t0=$(now); "$bin/qzapplybench" "$work/p.Qzp" "$work/game" > /dev/null; t1=$(now); check "applyPatch hdiff"
  best_hd=$(min "$best_hd" "$(awk "BEGIN{print $t1 - $t0}")")
  fresh; t0=$(now); "$bin/qzapplybench" "$work/p.QZP" "$work/game" > /dev/null; t1=$(now); check "applyPatch expapply"
  best_rt=$(min "$best_rt" "$(awk "BEGIN{print $t1 - $t0}")")
done

awk -v mib="$size_mib" -v h="$best_hpatchz" -v d="$best_hd" -v r="$best_rt" 'BEGIN {
  printf "%-34s %8.3f s %9.1f MiB/s\n", "hpatchz (reference)", h, mib / h;
  printf "%-34s %8.3f s %9.1f MiB/s   ratio %.3f (goal >= 0.95)\n", "applyPatch, HDiffPatch path", d, mib / d, h / d;
  printf "%-34s %8.3f s %9.1f MiB/s   ratio %.3f (goal >= 0.9)\n", "applyPatch, expapply stand-in", r, mib / r, h / r;
}'
