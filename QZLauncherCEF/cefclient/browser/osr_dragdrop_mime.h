// The off-screen window's data objects as the MIME types of the desktop's drag and drop, and
// back. Unicode text is "text/plain" (UTF-8); "HTML Format" is "text/html" (the fragment), with the
// whole clipboard text kept beside it so that its page address survives; the file list is
// "text/uri-list" (file URLs only); "text/x-moz-url" keeps its name and bytes; the file descriptor
// and contents use the names the desktop gives the original platform's formats
// (application/x-qt-windows-mime;value="<format name>"). Thread-safe: pure functions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/data_object_win.h"

namespace client {

struct MimeEntry {
  std::string type;
  std::vector<unsigned char> data;
  bool operator==(const MimeEntry&) const = default;
};

// The MIME types for a data object's entries, in its order.
std::vector<MimeEntry> DataObjectToMime(const DataObjectWin& data_object);

// A data object from the MIME types a drag offers: `read` returns the data of one of them (nothing
// when it cannot). Only the types above are read.
using MimeReader = std::function<std::optional<std::vector<unsigned char>>(const std::string& type)>;
std::shared_ptr<DataObjectWin> MimeToDataObject(const std::vector<std::string>& offered, const MimeReader& read);

// The MIME type of a format that has no desktop name of its own.
std::string WindowsMimeType(const std::string& format_name);

// The file URL of an absolute path: each name percent-encoded, the slashes kept.
std::string PathToFileUrl(std::string_view path);
// "text/uri-list" text of file paths, and the local paths of such a list (file URLs with no host
// or "localhost" only; other URLs are not files).
std::string PathsToUriList(const std::vector<std::string>& paths);
std::vector<std::string> UriListToPaths(const std::string& uri_list);

}  // namespace client
