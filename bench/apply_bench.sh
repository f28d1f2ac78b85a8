#!/usr/bin/env bash
# Patch-apply time on a game folder with scattered edits, process against process:
#   applyPatch on an HDiffPatch diff   (qzapplybench)
#   applyPatch through expapply.so     (qzapplybench, the same changes made by qzpatchmaker)
# against hpatchz on the same diff. Ours is durable (every result flushed to the disk before success
# is reported), so hpatchz is timed with the flush after it, in two forms: `sync -f` on the folder's
# file system (which also writes back whatever else the machine has pending) and `sync -d` of every
# file and folder of the result (one fdatasync each, only what the patch wrote). Each round runs the
# four on fresh copies of the old folder, in an order that rotates from round to round; the time
# ratios (ours / reference, at most 1.0 means at least as fast) are paired within the round, and the
# medians of the rounds are reported with their ranges and the machine's load.
set -euo pipefail
usage() {
  echo "usage: bench/apply_bench.sh [build dir (build/default)] [size MiB (512)] [rounds (5)] [files (16)]"
  echo "Patch-apply time of applyPatch against hpatchz with a flush, medians and ranges of the rounds."
  echo "Many small files: bench/apply_bench.sh build/default 125 5 2000 (2000 files of 64 KiB)."
}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/setup.sh
. "$root/bench/lib/setup.sh"
bench_check_args apply_bench 4 "$@"
build="${1:-$root/build/default}"
size_mib="${2:-512}"
runs="${3:-5}"
files="${4:-16}"
bin="$build/bin"
# The default build is made here (a fresh checkout has none); another build dir must hold the tools.
if [[ "$(realpath -m "$build")" == "$root/build/default" ]]; then
  (cd "$root" && bench_build hdiffz hpatchz qzpatchmaker qzapplybench expapply)
fi
for tool in hdiffz hpatchz qzpatchmaker qzapplybench expapply.so; do
  [[ -e "$bin/$tool" ]] || { echo "missing $bin/$tool: build the preset of $build first" >&2; exit 1; }
done

bench_work apply-bench
file_kib=$((size_mib * 1024 / files))
((file_kib >= 16)) || { echo "apply_bench: files of at least 16 KiB, please" >&2; exit 2; }
echo "== building a ${size_mib} MiB folder ($files files of $file_kib KiB) with scattered edits in $work"
mkdir -p "$work/old/Data" "$work/new/Data"
for i in $(seq 1 "$files"); do
  head -c $((file_kib * 1024)) /dev/urandom > "$work/old/Data/pack$i.bin"
  cp "$work/old/Data/pack$i.bin" "$work/new/Data/pack$i.bin"
  # Edits of 16 KiB at spread offsets: 24 in a large file, one in a file below 16 MiB.
  edits=$((file_kib >= 16384 ? 24 : 1))
  for k in $(seq 1 "$edits"); do
    off=$(( (k * 2654435761 + i * 40503) % (file_kib / 16) ))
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

# Each prints its seconds.
run_hpatchz() {  # $1: sync-f (the file system) or fdatasync (every file and folder of the result)
  fresh; local t0 t1; t0=$(now)
  "$bin/hpatchz" -f "$work/game" "$work/p.Qzp" "$work/game" > /dev/null
  if [[ $1 == sync-f ]]; then sync -f "$work/game"
  else find "$work/game" \( -type f -o -type d \) -print0 | xargs -0 sync -d; fi
  t1=$(now); check "hpatchz $1"; calc "$t1 - $t0"
}
run_ours() {  # $1: patch file
  fresh; local t0 t1; t0=$(now)
  "$bin/qzapplybench" "$1" "$work/game" > /dev/null
  t1=$(now); check "applyPatch $1"; calc "$t1 - $t0"
}

echo "== $runs rounds (load average before: $(load_average))"
declare -A times=()
names=(sync-f fdatasync hdiff expapply)
for r in $(seq 1 "$runs"); do
  declare -A t=()
  shift_by=$(( (r - 1) % ${#names[@]} ))
  order=("${names[@]:$shift_by}" "${names[@]:0:$shift_by}")
  for which in "${order[@]}"; do
    case $which in
      sync-f | fdatasync) t[$which]=$(run_hpatchz "$which") ;;
      hdiff) t[$which]=$(run_ours "$work/p.Qzp") ;;
      expapply) t[$which]=$(run_ours "$work/p.QZP") ;;
    esac
    times[$which]+="${t[$which]} "
  done
  for ours in hdiff expapply; do
    for ref in sync-f fdatasync; do times[$ours/$ref]+="$(calc "${t[$ours]} / ${t[$ref]}") "; done
  done
  printf "round %d (%s, load %s): hpatchz+sync -f %.3f s, hpatchz+fdatasync %.3f s, HDiffPatch path %.3f s, stand-in %.3f s\n" \
    "$r" "${order[*]}" "$(cut -d' ' -f1 /proc/loadavg)" "${t[sync-f]}" "${t[fdatasync]}" "${t[hdiff]}" "${t[expapply]}"
  unset t
done
echo "== load average after: $(load_average)"
echo "== $files files of $file_kib KiB, $runs rounds: median seconds (range)"
for which in "${names[@]}"; do
  # shellcheck disable=SC2086
  printf "   %-10s %.3f (%s)\n" "$which" "$(median ${times[$which]})" "$(range ${times[$which]})"
done
echo "== time ratios ours / reference, paired per round: median (range); at most 1.0 = at least as fast"
for ours in hdiff expapply; do
  for ref in sync-f fdatasync; do
    label="$([[ $ours == hdiff ]] && echo "HDiffPatch path" || echo "stand-in") / hpatchz+$([[ $ref == sync-f ]] && echo "sync -f" || echo "fdatasync")"
    # shellcheck disable=SC2086
    printf "   %-36s %.3f (%s)\n" "$label" "$(median ${times[$ours/$ref]})" "$(range ${times[$ours/$ref]})"
  done
done
