// How the patch engine posts to the window and learns of a cancel: each call pushes one message on
// channel 0 of QZPatcherMessageQueue and then pops channel 1; a popped cancel (id 16) sends the
// "User Cancel" telemetry event, sets QZPatcherUtil::_g_patchHalted to 1 and answers false.
// Any other popped id is consumed and the call answers true.
// Threads: the patch worker thread (the queue itself is thread-safe).
#pragma once

#include <cstdint>

#include "QZPatcherLib/QZPatcherMessage.h"

// Pushes `id` with `data` (may be null) on channel 0, then polls for a cancel. False = cancelled.
bool postMessageAndCheckCancel(std::int32_t id, const QZPatcherMessage* data);

// Pushes id 1 with a record holding status = text, percent and nextPercent, then polls for a
// cancel. False = cancelled. A null text posts the empty status.
bool postStatus(const wchar_t* text, std::int32_t percent, std::int32_t nextPercent);
