#!/usr/bin/env bash
# Runs a test program in a private PID namespace with its own /proc, so that it sees (and may end)
# only the processes it starts itself: the launcher's single-instance guard, its game check and the
# patch engine's "end the companion launcher" count every process of a name on the machine, and
# another launcher, demo game or test run of the same user must neither disturb a test nor be
# ended by one. CTest runs the suites that start such processes through this script (see
# qz_private_pid_namespace in tests/CMakeLists.txt).
#
#   private-pid-namespace.sh <program> [arguments...]
#
# Root gets the namespace directly, other users through a user namespace that keeps their own
# user id (so that file permissions still apply to them). Where neither works the test is skipped
# with the reason; listing the tests (--gtest_list_tests) then runs the program as it is. The
# program runs under a small first process that reaps what ends in the namespace and passes
# SIGTERM, SIGINT and SIGHUP on; when it ends, the kernel ends everything left in the namespace.
set -uo pipefail

(($# >= 1)) || { echo "usage: $0 <program> [arguments...]" >&2; exit 2; }

namespace_options=()
for candidate in "--pid --fork --mount-proc" "--user --map-current-user --pid --fork --mount-proc"; do
  # shellcheck disable=SC2086  # the options are single words
  if unshare $candidate --kill-child true 2>/dev/null; then
    read -r -a namespace_options <<<"$candidate"
    break
  fi
done

if ((${#namespace_options[@]} == 0)); then
  for arg in "$@"; do
    [[ "$arg" == --gtest_list_tests ]] && exec "$@"
  done
  if command -v unshare >/dev/null; then
    why=$(unshare --pid --fork --mount-proc --kill-child true 2>&1 | head -n 1)
  else
    why="unshare is not installed (package util-linux)"
  fi
  echo "[  SKIPPED ] this test starts launcher or game processes and runs only in a private PID namespace," \
    "which this machine does not allow to this user (unshare --pid --fork --mount-proc, as root or with" \
    "user namespaces: $why)"
  exit 0
fi

# The first process of the namespace: starts the program, passes signals on, reaps orphans (bash
# collects every ended child while it waits) and ends with the program's status. The program gets
# SIGINT and SIGQUIT back, which bash ignores in the commands it starts in the background.
# shellcheck disable=SC2016  # expanded by the first process, not here
init='
(trap - INT QUIT; exec "$@") &
child=$!
trap "kill -TERM $child 2>/dev/null" TERM
trap "kill -INT $child 2>/dev/null" INT
trap "kill -HUP $child 2>/dev/null" HUP
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
'
exec unshare "${namespace_options[@]}" --kill-child -- /bin/bash -c "$init" private-pid-init "$@"
