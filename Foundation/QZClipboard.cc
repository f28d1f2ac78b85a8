#include "Foundation/QZClipboard.h"

#include <mutex>

namespace qz {
namespace {

std::mutex& sinkMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
ClipboardSink& sinkSlot() {
  static auto* sink = new ClipboardSink;
  return *sink;
}

}  // namespace

ClipboardSink setClipboardSink(ClipboardSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  ClipboardSink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

void copyTextToClipboard(const std::string& text) {
  ClipboardSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink = sinkSlot();
  }
  if (sink) sink(text);
}

}  // namespace qz
