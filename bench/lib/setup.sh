# shellcheck shell=bash
# Setup the benchmark scripts share: their command line, the build, a scratch folder and the
# loopback nginx. Define usage() first, then source this file (it sources lib/stats.sh and
# scripts/lib/loopback-nginx.sh too):
#   bench_check_args <name> <most> "$@"   --help (-h) prints the usage and ends with 0; another
#                                         option or more than <most> arguments end with 2
#   bench_build <targets...>              configures and builds the default preset quietly
#   bench_work <name>                     sets work to a fresh scratch folder, removed at exit
#                                         (with the loopback nginx stopped, if one was started)
#   bench_nginx <document root> <state>   starts the loopback nginx and sets port and url, or
#                                         ends the script
#   now                                   the wall clock in seconds (nanosecond digits)

bench_lib="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=stats.sh
. "$bench_lib/stats.sh"
# shellcheck source=../../scripts/lib/loopback-nginx.sh
. "$bench_lib/../../scripts/lib/loopback-nginx.sh"

bench_check_args() {
  local name=$1 most=$2 arg
  shift 2
  for arg in "$@"; do
    case "$arg" in
      --help | -h) usage; exit 0 ;;
      -*) echo "$name: unknown option $arg" >&2; usage >&2; exit 2 ;;
    esac
  done
  (($# <= most)) || { usage >&2; exit 2; }
}

bench_build() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(bench_jobs)" --target "$@" >/dev/null
}

bench_cleanup() {
  stop_loopback_nginx
  rm -rf "$work"
}
bench_work() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/qz-$1-XXXXXX")"
  nginx_pid=""
  trap bench_cleanup EXIT
}

bench_nginx() {
  start_loopback_nginx "$1" "$2" || true
  [[ -n "$port" ]] || { echo "nginx did not start" >&2; exit 1; }
  # shellcheck disable=SC2034  # for the sourcing script
  url="http://127.0.0.1:$port"
}

now() { date +%s.%N; }
