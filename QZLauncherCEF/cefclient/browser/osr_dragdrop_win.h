// Drag data between the engine and the system's drag and drop: the registered clipboard formats,
// the conversion of engine drag data into a data object and back, the HTML clipboard format
// (version 0.9, with its header of offsets), the file descriptor and file list blocks, and the
// mapping between drop effects and engine drag operations.
//
// Dropped data is data only: file lists become file names for the engine, nothing is opened or
// run; a file descriptor's name is used only when it passes the checked relative-name rules;
// offsets and counts read from outside data are bounded by the bytes present.
// Thread-safe: pure functions (the format registry is guarded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/data_object_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_types.h"
#include "QZLauncherCEF/engine/RenderHandler.h"

namespace client {

// The formats registered by name for the process: "FileContents", "FileGroupDescriptorW",
// "HTML Format", "text/x-moz-url".
struct DragFormats {
  ClipboardFormat file_contents = 0;
  ClipboardFormat file_descriptor = 0;
  ClipboardFormat html = 0;
  ClipboardFormat moz_url = 0;
};
const DragFormats& GetDragFormats();
// A process-wide number for a format name (the same name always gives the same number).
ClipboardFormat RegisterClipboardFormat(const std::string& name);

// Copy, move and link; other bits are dropped.
std::uint32_t DragOperationsToDropEffects(std::uint32_t operations);
std::uint32_t DropEffectsToDragOperations(std::uint32_t effects);

// The data object of a drag the page starts: Unicode text, the link ("text/x-moz-url": URL, line
// feed, title), "HTML Format", and dragged file contents with their descriptor, each when present.
std::shared_ptr<DataObjectWin> DragDataToDataObject(const engine::DragData& drag_data);
// The engine's drag data of a drop: text (Unicode or narrow), the link, the HTML fragment with its
// page address, the dropped files, and file contents whose descriptor names them acceptably.
engine::DragData DataObjectToDragData(const DataObjectWin& data_object);

// HTML in the HTML clipboard format; empty HTML gives an empty text.
std::string HtmlToCFHtml(const std::string& html, const std::string& base_url);
// The fragment and page address of HTML clipboard text; `html` stays unchanged when the text does
// not say where its fragment is.
void CFHtmlToHtml(const std::string& cf_html, std::string* html, std::string* base_url);
// Where things are in HTML clipboard text (each output optional; npos when not found).
void CFHtmlExtractMetadata(const std::string& cf_html, std::string* base_url, std::size_t* html_start,
                           std::size_t* fragment_start, std::size_t* fragment_end);

// A file group descriptor with one entry (flags FD_LINKUI) named `name`, cut to 259 characters.
std::vector<unsigned char> BuildFileGroupDescriptor(const std::string& name);
// The first entry's name, when the block holds one and it is a checked relative name.
std::optional<std::string> ReadFileGroupDescriptor(const std::vector<unsigned char>& block);
// A DROPFILES block with wide names, and the names of one (at most 4096 characters each).
std::vector<unsigned char> BuildDropFiles(const std::vector<std::string>& paths);
std::vector<std::string> ReadDropFiles(const std::vector<unsigned char>& block);

// UTF-8 text as UTF-16LE bytes with a terminating zero, and UTF-16LE bytes (up to the first zero)
// as UTF-8.
std::vector<unsigned char> ToUtf16Block(const std::string& text);
std::string FromUtf16Block(const std::vector<unsigned char>& block);
// Narrow text up to a block's first zero (some programs include one), and text as a block with a
// terminating zero.
std::string ReadNarrow(const std::vector<unsigned char>& block);
std::vector<unsigned char> NarrowBlock(const std::string& text);

}  // namespace client
