// The clipboard as a replaceable sink: the assertion dialog's copy button hands its text here. The
// launcher installs the desktop clipboard; without one (headless runs) nothing happens, as when the
// clipboard cannot be opened. Thread-safe: the sink is read under a lock and called outside it.
#pragma once

#include <functional>
#include <string>

namespace qz {

using ClipboardSink = std::function<void(const std::string&)>;

// Installs a sink; an empty one restores "no clipboard". Returns the previous one.
ClipboardSink setClipboardSink(ClipboardSink sink);

// Puts `text` (UTF-8) on the clipboard when one is installed.
void copyTextToClipboard(const std::string& text);

}  // namespace qz
