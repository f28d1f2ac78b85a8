/*
 * Routes debugger-output text to an installed sink, or, when none is installed, to standard error
 * as UTF-8.
 */
#include "Foundation/QZDebugOutput.h"

#include <cstdio>

#include "Platform/ProcessHook.h"
#include "Platform/TextCodec.h"

namespace qz {
namespace {

struct DebugOutputTag;
platform::ProcessHook<DebugOutputSink>& sinkHook() { return platform::processHook<DebugOutputSink, DebugOutputTag>(); }

}  // namespace

DebugOutputSink setDebugOutput(DebugOutputSink sink) { return sinkHook().swap(std::move(sink)); }

void writeDebugOutput(const std::wstring& text) {
  const DebugOutputSink sink = sinkHook().get();
  if (sink) {
    sink(text);
    return;
  }
  const std::string narrow = platform::wideToUtf8(text);
  std::fwrite(narrow.data(), 1, narrow.size(), stderr);
  // Flushed at once so each text reaches standard error even if the process ends abruptly after
  // it.
  std::fflush(stderr);
}

}  // namespace qz
