#!/usr/bin/env bash
# Runs a test program in a private PID namespace with its own /proc, so that it sees (and may end)
# only the processes it starts itself: the launcher's single-instance guard, its game check and the
# patch engine's "end the companion launcher" count every process of a name on the machine, and
# another launcher, demo game or test run of the same user must neither disturb a test nor be
# ended by one. CTest runs the suites that start such processes through this script (see
# qz_private_pid_namespace in tests/CMakeLists.txt).
#
#   private-pid-namespace.sh <program> [arguments...]
#   private-pid-namespace.sh --probe   (exit 0 where namespaces can be made; else prints why, exit 1)
#
# Root gets the namespace directly, other users through a user namespace that keeps their own
# user id (so that file permissions still apply to them). Where neither works (a container, a
# chroot, a user without user namespaces; QZ_NO_PID_NAMESPACE=1 makes any machine act so) the
# program runs in a process scope of its own instead: QZ_PROCESS_SCOPE names this run, and the
# process table (Platform/ProcessTable.h) of the program and of everything it starts lists and ends
# only the processes that carry the same scope, so the user's own processes stay out of reach;
# what the program leaves running in its scope is ended when it ends. Tests that cannot run so
# skip with the reason. In a namespace, the program runs under a small first process that reaps
# what ends in the namespace and passes SIGTERM, SIGINT and SIGHUP on; when it ends, the kernel
# ends everything left in the namespace.
set -uo pipefail

(($# >= 1)) || { echo "usage: $0 <program> [arguments...]" >&2; exit 2; }

namespace_options=()
refusal=""
if [[ -n "${QZ_NO_PID_NAMESPACE:-}" ]]; then
  refusal="QZ_NO_PID_NAMESPACE is set"
else
  for candidate in "--pid --fork --mount-proc" "--user --map-current-user --pid --fork --mount-proc"; do
    # shellcheck disable=SC2086  # the options are single words
    if unshare $candidate --kill-child true 2>/dev/null; then
      read -r -a namespace_options <<<"$candidate"
      break
    fi
  done
  if ((${#namespace_options[@]} == 0)); then
    if command -v unshare >/dev/null; then
      refusal=$(unshare --pid --fork --mount-proc --kill-child true 2>&1 | head -n 1)
      refusal="unshare --pid --fork --mount-proc: ${refusal:-refused}"
    else
      refusal="unshare is not installed (package util-linux)"
    fi
  fi
fi

if [[ "$1" == --probe ]]; then
  [[ -z "$refusal" ]] && exit 0
  echo "$refusal"
  exit 1
fi

# Starts the program, passes SIGTERM, SIGINT and SIGHUP on to it and returns its status once it has
# ended. The program gets SIGINT and SIGQUIT back, which bash ignores in the commands it starts in
# the background. As the first process of a namespace it also reaps orphans (bash collects every
# ended child while it waits).
run_program() {
  (trap - INT QUIT; exec "$@") &
  local child=$! status
  # shellcheck disable=SC2064  # the child's id is fixed now
  trap "kill -TERM $child 2>/dev/null" TERM
  # shellcheck disable=SC2064
  trap "kill -INT $child 2>/dev/null" INT
  # shellcheck disable=SC2064
  trap "kill -HUP $child 2>/dev/null" HUP
  while :; do
    wait "$child"
    status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  return "$status"
}

if [[ -n "$refusal" ]]; then
  for arg in "$@"; do
    [[ "$arg" == --gtest_list_tests ]] && exec "$@"
  done
  scope="qz-test-$$-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
  export QZ_PROCESS_SCOPE="$scope"
  export QZ_PID_NAMESPACE_REFUSED="$refusal"
  run_program "$@"
  status=$?
  # What the program left running in its scope ends with it (by process id, never by name).
  for environment in /proc/[0-9]*/environ; do
    pid=${environment#/proc/}
    pid=${pid%/environ}
    [[ "$pid" == "$$" ]] && continue
    if grep -qzx -- "QZ_PROCESS_SCOPE=$scope" "$environment" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  exit "$status"
fi

# The first process of the namespace runs the program and ends with its status.
exec unshare "${namespace_options[@]}" --kill-child -- /bin/bash -c "$(declare -f run_program)"'
run_program "$@"' private-pid-init "$@"
