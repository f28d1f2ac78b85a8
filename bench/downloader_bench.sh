#!/usr/bin/env bash
# Builds and runs the downloader benchmark: a large file (default 1 GiB) served by nginx on a
# loopback port, fetched by the shared downloader and by the curl command line, full and resumed
# from the middle. Extra arguments go to the benchmark (--size-mib N, --rounds N, --work DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target DownloaderBench -j8
exec "$root/build/default/bench/DownloaderBench" "$@"
