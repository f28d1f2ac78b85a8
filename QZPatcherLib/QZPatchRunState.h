// The state a patch run shares across the patch engine: its cancel flag and the cause of its latest
// failure. Both are process-wide (one run at a time works in a process: the flows hold the game
// folder's lock) and live here, apart from the message queue that carries the cancel request.
//
// Cancel flag `_g_patchHalted`: 0 while the run may go on, 1 once the user cancelled it. Set only by
// haltPatchRun, where the run meets the cancel message (id 16) on channel 1 of the message queue:
// in the downloader's transfer callbacks, the flows' message posts, the pack-check callbacks and the
// apply loop. Reset only by resetPatchRun at the start of each large flow. Every step reads it as it
// stands (`QZPatcherUtil::_g_patchHalted != 0`) and stops at its next check; nothing is killed.
// Threads: an atomic. Set and reset on the thread that runs the flow (the cancel is popped there);
// read there and, after the flow returned, by the front end that ran it.
//
// Failure cause: the latest failure in words a user can act on: the address that failed (without
// user information) with the HTTP status or the transfer error, or the local file that could not be
// written and why. The downloaders and the flows note it where a step fails; every transfer clears it
// when it starts, and so does resetPatchRun, so a cause left by a failure the flow recovered from is
// not shown for a later one. A front end reads it after a flow answered false and shows it under the
// flow's status text (the headless driver prints it on its own line). Threads: any thread (one
// lock).
#pragma once

#include <atomic>
#include <string>

namespace QZPatcherUtil {

// The cancel flag (see above). The patch engine writes it only through haltPatchRun and
// resetPatchRun; tests set it directly to stage a cancel.
extern std::atomic<int> _g_patchHalted;

// The user cancelled the run: sets the cancel flag to 1.
void haltPatchRun();
// A large flow starts: clears the cancel flag and the failure cause.
void resetPatchRun();

// Replaces the recorded failure cause.
void noteFailureCause(const std::wstring& cause);
// Forgets the recorded failure cause.
void clearFailureCause();
// The recorded failure cause, empty when none is known.
std::wstring failureCause();

}  // namespace QZPatcherUtil
