// QZAssertionInfo: what one assertion report holds. Absent fields leave their section out of the
// report text (qz::buildAssertionReport in QZAssert.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Return addresses of a thread's stack, innermost first, as captured at the failing call.
using QZCallStackFrames = std::vector<std::uintptr_t>;

struct QZAssertionInfo {
  std::optional<std::string> expression;
  std::optional<std::string> message;  // line ends are CR LF; absent when empty
  std::optional<std::string> sourceFile;
  std::optional<std::string> owner;
  unsigned line = 0;
  std::optional<std::string> functionSignature;
  std::optional<std::string> callStack;  // the resolved stack, once someone asked for it
  std::thread::id threadId;              // the failing thread
  QZCallStackFrames frames;              // the failing thread's stack at the call
};
