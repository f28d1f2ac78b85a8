#include "Foundation/QZDebugOutput.h"

#include <cstdio>
#include <mutex>

#include "Platform/TextCodec.h"

namespace qz {
namespace {

std::mutex& sinkMutex() {
  static std::mutex* mutex = new std::mutex;  // outlives static destruction: logs may come late
  return *mutex;
}
DebugOutputSink& sinkSlot() {
  static DebugOutputSink* sink = new DebugOutputSink;
  return *sink;
}

}  // namespace

DebugOutputSink setDebugOutput(DebugOutputSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  DebugOutputSink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

void writeDebugOutput(const std::wstring& text) {
  DebugOutputSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink = sinkSlot();
  }
  if (sink) {
    sink(text);
    return;
  }
  const std::string narrow = platform::wideToUtf8(text);
  std::fwrite(narrow.data(), 1, narrow.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qz
