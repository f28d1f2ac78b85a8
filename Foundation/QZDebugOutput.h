// The debugger output of the Foundation: every log line and allocator warning is sent here. By
// default it goes to standard error; a program or a test may install its own sink.
// Thread-safe: the sink is read under a lock and called outside it; any thread may write.
#pragma once

#include <functional>
#include <string>

namespace qz {

using DebugOutputSink = std::function<void(const std::wstring&)>;

// Installs a sink; an empty one restores the default (standard error). Returns the previous one.
DebugOutputSink setDebugOutput(DebugOutputSink sink);

// Sends one text (already holding its own line end, if any) to the installed sink.
void writeDebugOutput(const std::wstring& text);

}  // namespace qz
