// A scripted double of the apply library: each call answers what the test set up and records how
// it was called. The test and the code under test reach the same instance (one dlopen handle).
#pragma once

#include <cstdint>

struct ExpDoubleScript {
  std::int32_t openStreamCode = 0;
  bool channelFails = false;
  std::int32_t bufferingCode = 0;
  std::int32_t applyCode = 0;
  std::int32_t closeStreamCode = 0;
  std::int32_t closeCode = 0;
  // During the apply: one file start with this name (when set), then one progress message.
  const wchar_t* fileStartName = nullptr;
  std::uint32_t progress[2] = {16384, 32768};
};

struct ExpDoubleCalls {
  int openStream = 0, open = 0, setBuffering = 0, apply = 0, closeStream = 0, close = 0;
  std::uint32_t fileCount = 0, openFlags = 0;
  wchar_t patchPath[1024] = {};
  wchar_t folder[1024] = {};
  std::uint64_t bufferBytes = 0;
  std::int32_t bufferingFlag = 0;
  bool callbackGiven = false;
  std::uintptr_t fileStartResult = 0, progressResult = 0;
};

extern "C" {
void ExpDoubleConfigure(const ExpDoubleScript* script);
const ExpDoubleCalls* ExpDoubleGetCalls();
}
