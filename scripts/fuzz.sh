#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang with address and undefined-behaviour
# sanitizers) and runs each one over a copy of its seeds in fuzz/corpus/<target>/ (every target
# must have seeds there). CI runs it as a short smoke run of every target.
# Usage: scripts/fuzz.sh [runs per target, default 5000] [target...]
# Each target runs in a scratch folder (in memory where /dev/shm exists: several targets write
# files atomically, with flushes, for every input); a crash leaves its reproducer there, is copied
# to build/fuzz/findings/ and fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
runs="${1:-5000}"
shift || true

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cd fuzz && ls *_fuzz.cc | sed 's/\.cc$//')
fi
for t in "${targets[@]}"; do
  if [[ ! -d "fuzz/corpus/$t" ]]; then
    echo "fuzz: no seeds for $t (fuzz/corpus/$t/)" >&2
    exit 1
  fi
done

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for t in "${targets[@]}"; do
  corpus="$work/$t/corpus"
  mkdir -p "$corpus"
  cp -r "fuzz/corpus/$t/." "$corpus/"
  if (cd "$work/$t" && "$root/build/fuzz/fuzz/$t" -runs="$runs" -max_len=65536 -rss_limit_mb=2048 \
        -close_fd_mask=1 -print_final_stats=1 corpus > log 2>&1); then
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $t ok ($execs executions)"
  else
    echo "fuzz: $t FAILED; its log and reproducer:"
    tail -40 "$work/$t/log"
    mkdir -p build/fuzz/findings && cp "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* build/fuzz/findings/ 2>/dev/null || true
    status=1
  fi
done
exit $status
