// The cause of the patch engine's latest failure, in words a user can act on: the address that
// failed (without user information) with the HTTP status or the transfer error, or the local file
// that could not be written and why. The downloaders note it where a transfer fails; every transfer
// clears it when it starts, and so does the start of each large flow, so a cause left by a failure
// the flow recovered from is not shown for a later one. A front end reads it after a flow answered
// false and shows it under the flow's status text (the headless driver prints it on its own line).
// Thread-safe (one lock).
#pragma once

#include <string>

namespace QZPatcherUtil {

// Replaces the recorded cause.
void noteFailureCause(const std::wstring& cause);
// Forgets the recorded cause.
void clearFailureCause();
// The recorded cause, empty when none is known.
std::wstring failureCause();

}  // namespace QZPatcherUtil
