// The drag-and-drop readers over data a drop from another program brings: the input's parts are
// what the desktop offers for "text/plain", "text/x-moz-url", "HTML Format", "text/html",
// "text/uri-list", "FileGroupDescriptorW" and "FileContents", and are also read directly as a
// file list block, a file descriptor block and HTML clipboard text. The readers must stay inside
// the bytes present; a descriptor's name is a relative name inside the drop folder; offsets found
// in HTML clipboard text give a fragment of it; file paths survive the trip through a URI list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_mime.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"
#include "fuzz/FuzzFile.h"

namespace {

const char* const kOfferedTypes[] = {"text/plain", "text/x-moz-url", nullptr, "text/html", "text/uri-list", nullptr,
                                     nullptr};

std::vector<unsigned char> Block(std::string_view text) { return {text.begin(), text.end()}; }

void CheckRelativeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') std::abort();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view piece = std::string_view(name).substr(start, end - start);
    if (piece == "..") std::abort();
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = qzfuzz::splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  std::map<std::string, std::vector<unsigned char>> offered;
  for (std::size_t i = 0; i < parts.size() && i < 7; ++i) {
    std::string type = kOfferedTypes[i] ? kOfferedTypes[i]
                       : i == 2          ? client::WindowsMimeType("HTML Format")
                       : i == 5          ? client::WindowsMimeType("FileGroupDescriptorW")
                                         : client::WindowsMimeType("FileContents");
    offered[type] = Block(parts[i]);
  }
  std::vector<std::string> types;
  for (const auto& [type, bytes] : offered) types.push_back(type);
  const auto object = client::MimeToDataObject(types, [&](const std::string& type) {
    return std::optional<std::vector<unsigned char>>(offered.at(type));
  });
  if (object) {
    client::DataObjectToDragData(*object);
    client::DataObjectToMime(*object);
  }

  const std::vector<unsigned char> whole = Block(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto name = client::ReadFileGroupDescriptor(whole)) CheckRelativeName(*name);
  std::vector<std::string> absolute;
  for (const std::string& path : client::ReadDropFiles(whole)) {
    if (!path.empty() && path.front() == '/') absolute.push_back(path);
  }
  if (client::UriListToPaths(client::PathsToUriList(absolute)) != absolute) std::abort();

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string html, base_url;
  client::CFHtmlToHtml(text, &html, &base_url);
  if (html.size() > text.size()) std::abort();
  client::UriListToPaths(text);
  return 0;
}
