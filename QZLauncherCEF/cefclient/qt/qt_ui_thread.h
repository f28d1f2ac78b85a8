// Running a piece of Qt work on the UI thread for a caller on any thread, and waiting for it: how
// message boxes and the assertion dialog, which other threads may ask for, reach the widgets.
#pragma once

#include <cstdint>
#include <functional>

namespace client {

// Runs `work` on the UI thread (at once when called there) and returns once it has run. False
// when the UI thread did not take it up within `start_timeout_ms` (no application, or the UI
// thread is busy or waiting itself): then `work` never runs. Once started, it is waited for
// however long it takes (a dialog waits for the user).
bool RunOnUiThreadAndWait(const std::function<void()>& work, std::uint32_t start_timeout_ms = 10000);

}  // namespace client
