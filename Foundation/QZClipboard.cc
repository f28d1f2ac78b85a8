/*
 * Keeps the clipboard sink in a process-wide hook; copying takes a copy of the sink and calls it
 * only when one is installed.
 */
#include "Foundation/QZClipboard.h"

#include "Platform/ProcessHook.h"

namespace qz {
namespace {

struct ClipboardSinkTag;
platform::ProcessHook<ClipboardSink>& sinkHook() { return platform::processHook<ClipboardSink, ClipboardSinkTag>(); }

}  // namespace

ClipboardSink setClipboardSink(ClipboardSink sink) { return sinkHook().swap(std::move(sink)); }

void copyTextToClipboard(const std::string& text) {
  const ClipboardSink sink = sinkHook().get();
  if (sink) sink(text);
}

}  // namespace qz
