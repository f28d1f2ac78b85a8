#!/usr/bin/env bash
# Builds and runs the downloader benchmark: a large file (default 1 GiB) served by nginx on a
# loopback port, fetched by the shared downloader, the curl command line and qzcurlget (the
# smallest libcurl download), full and resumed from the middle, in alternating order with paired
# figures and byte-for-byte output checks. Extra arguments go to the benchmark (--size-mib N,
# --rounds N, --work DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target DownloaderBench -j8
exec "$root/build/default/bench/DownloaderBench" "$@"
