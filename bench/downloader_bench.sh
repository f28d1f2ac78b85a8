#!/usr/bin/env bash
# Builds and runs the downloader benchmark: a large file (default 1 GiB) served by nginx on a
# loopback port, fetched by the shared downloader (qzdownload), the curl command line, qzcurlget (the
# smallest libcurl download) and qzcurlbuf (a small libcurl client with 256 KiB receive and write
# buffers), full and resumed from the middle, in alternating order with paired figures (also over
# the rounds of lower load), the load of every round and byte-for-byte output checks. Extra
# arguments go to the benchmark.
set -euo pipefail
usage() {
  echo "usage: bench/downloader_bench.sh [--size-mib N] [--rounds N] [--work DIR]"
  echo "Builds and runs DownloaderBench: the shared downloader against curl, qzcurlget and qzcurlbuf."
}
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --help | -h) usage; exit 0 ;;
    --size-mib | --rounds | --work)
      ((i + 1 < ${#args[@]})) || { echo "downloader_bench: missing value after ${args[i]}" >&2; usage >&2; exit 2; }
      i=$((i + 1)) ;;
    *) echo "downloader_bench: unknown argument ${args[i]}" >&2; usage >&2; exit 2 ;;
  esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset default >/dev/null
# shellcheck source=lib/stats.sh
. "$root/bench/lib/stats.sh"
cmake --build --preset default --target DownloaderBench -j"$(bench_jobs)"
exec "$root/build/default/bench/DownloaderBench" "$@"
