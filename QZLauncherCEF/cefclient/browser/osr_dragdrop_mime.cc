/*
 * Converts between the drag data object's clipboard formats and desktop MIME entries, in both
 * directions. DataObjectToMime walks the formats the object lists and maps each one it knows to
 * one or more MIME entries. MimeToDataObject asks the reader only for types the drag offers and
 * builds the formats in a fixed order: text, moz-url, HTML, file list, then descriptor and
 * contents. File lists travel as text/uri-list; PathToFileUrl builds it and UriListToPaths parses
 * it, keeping only local file URLs.
 */
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_mime.h"

#include <algorithm>
#include <string_view>

#include "Platform/UrlQuery.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"

namespace client {

namespace {

constexpr char kTextPlain[] = "text/plain";
constexpr char kTextPlainUtf8[] = "text/plain;charset=utf-8";
constexpr char kTextHtml[] = "text/html";
constexpr char kUriList[] = "text/uri-list";
constexpr char kMozUrl[] = "text/x-moz-url";

// Copies the string's bytes unchanged, with no terminator added.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Gives the value of one hex digit in either case, or -1 for any other character, so callers can
// test both digits of an escape before decoding it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a file URL; nothing for other URLs, remote hosts and NULs (raw or encoded: the
// Windows-style file list ends each name at a NUL, so one would make two names).
std::optional<std::string> FileUrlToPath(const std::string& url) {
  constexpr char kScheme[] = "file://";
  if (url.size() < 7 || !std::equal(kScheme, kScheme + 7, url.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
      })) {
    return std::nullopt;
  }
  const std::size_t path_start = url.find('/', 7);
  if (path_start == std::string::npos) return std::nullopt;
  const std::string host = url.substr(7, path_start - 7);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path;
  for (std::size_t i = path_start; i < url.size(); ++i) {
    char c = url[i];
    // A '%' is decoded only when two hex digits follow it: "%41" becomes 'A', while "%4" and "%zz"
    // are kept as written.
    if (c == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0) {
      c = static_cast<char>(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    path.push_back(c);
  }
  return path;
}

}  // namespace

std::string WindowsMimeType(const std::string& format_name) {
  return "application/x-qt-windows-mime;value=\"" + format_name + "\"";
}

std::string PathToFileUrl(std::string_view path) {
  std::string url = "file://";
  // Each piece between slashes encoded; the slashes stay.
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    url += platform::percentEncode(path.substr(start, slash - start));
    url += '/';
  }
  url += platform::percentEncode(path.substr(start));
  return url;
}

std::string PathsToUriList(const std::vector<std::string>& paths) {
  std::string list;
  // Every URL ends in CR LF, the last one too. An empty path list gives an empty string.
  for (const std::string& path : paths) list += PathToFileUrl(path) + "\r\n";
  return list;
}

std::vector<std::string> UriListToPaths(const std::string& uri_list) {
  std::vector<std::string> paths;
  std::size_t pos = 0;
  while (pos < uri_list.size()) {
    // Lines end at LF, and a CR before the LF is dropped, so both CR LF and bare LF lists parse. A
    // last line without an LF runs to the end of the text.
    std::size_t end = uri_list.find('\n', pos);
    if (end == std::string::npos) end = uri_list.size();
    std::string line = uri_list.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;  // comments are allowed in the list
    // Lines that are not local file URLs are skipped without any error.
    if (auto path = FileUrlToPath(line)) paths.push_back(*path);
  }
  return paths;
}

std::vector<MimeEntry> DataObjectToMime(const DataObjectWin& data_object) {
  const DragFormats& formats = GetDragFormats();
  std::vector<MimeEntry> entries;
  for (const FormatEtc& format : data_object.formats()) {
    StgMedium medium;
    // A format whose data cannot be read is left out; the rest of the conversion goes on.
    if (data_object.GetData(format, medium) != kSOk) continue;
    const std::vector<unsigned char>& block = medium.hglobal;
    // Both text formats become "text/plain" in UTF-8, so an object that has both gives two
    // entries.
    if (format.format == kCfUnicodeText) {
      entries.push_back({kTextPlain, Bytes(FromUtf16Block(block))});
    } else if (format.format == kCfText) {
      entries.push_back({kTextPlain, Bytes(ReadNarrow(block))});
    } else if (format.format == formats.html) {
      std::string html;
      // When no fragment is found, html stays empty and an empty text/html entry is still added.
      // The whole block always follows under the Windows name.
      CFHtmlToHtml(ReadNarrow(block), &html, nullptr);
      entries.push_back({kTextHtml, Bytes(html)});
      entries.push_back({WindowsMimeType("HTML Format"), block});
    } else if (format.format == kCfHdrop) {
      entries.push_back({kUriList, Bytes(PathsToUriList(ReadDropFiles(block)))});
    } else if (format.format == formats.moz_url) {
      entries.push_back({kMozUrl, block});
    } else if (format.format == formats.file_descriptor) {
      entries.push_back({WindowsMimeType("FileGroupDescriptorW"), block});
    } else if (format.format == formats.file_contents) {
      entries.push_back({WindowsMimeType("FileContents"), block});
    }
  }
  return entries;
}

std::shared_ptr<DataObjectWin> MimeToDataObject(const std::vector<std::string>& offered, const MimeReader& read) {
  const DragFormats& formats = GetDragFormats();
  auto has = [&](const std::string& type) { return std::find(offered.begin(), offered.end(), type) != offered.end(); };
  std::vector<FormatEtc> etcs;
  std::vector<StgMedium> media;
  auto add = [&](ClipboardFormat format, std::vector<unsigned char> bytes) {
    FormatEtc etc;
    etc.format = format;
    etcs.push_back(etc);
    StgMedium medium;
    medium.hglobal = std::move(bytes);
    media.push_back(std::move(medium));
  };
  auto get = [&](const std::string& type) -> std::optional<std::vector<unsigned char>> {
    if (!has(type)) return std::nullopt;
    return read(type);
  };
  // The UTF-8 type is preferred over plain text. The text is read up to its first zero byte and
  // stored as UTF-16 with a terminator.
  auto text = get(kTextPlainUtf8);
  if (!text) text = get(kTextPlain);
  if (text) add(kCfUnicodeText, ToUtf16Block(ReadNarrow(*text)));
  if (auto moz = get(kMozUrl)) {
    std::vector<unsigned char> block = *moz;
    // The block must be whole UTF-16 units ending in a zero unit. An odd last byte is dropped, and
    // two zero bytes are added when the last unit is not zero. For example, 5 bytes become 4, then
    // 6 if bytes 3 and 4 are not both zero.
    if (block.size() % 2) block.pop_back();
    if (block.size() < 2 || block[block.size() - 2] != 0 || block.back() != 0) block.insert(block.end(), {0, 0});
    add(formats.moz_url, std::move(block));
  }
  // The Windows HTML Format is preferred and copied up to its first zero byte. Otherwise text/html
  // is wrapped with no source URL, and empty HTML adds no format.
  if (auto cf_html = get(WindowsMimeType("HTML Format"))) {
    add(formats.html, NarrowBlock(ReadNarrow(*cf_html)));
  } else if (auto html = get(kTextHtml)) {
    const std::string cf = HtmlToCFHtml(ReadNarrow(*html), std::string());
    if (!cf.empty()) add(formats.html, NarrowBlock(cf));
  }
  if (auto list = get(kUriList)) {
    // The list's every byte: a NUL in it is no end (a URL with one is refused, not cut short).
    const std::vector<std::string> paths = UriListToPaths(std::string(list->begin(), list->end()));
    // A list with no local file URLs adds no file format.
    if (!paths.empty()) add(kCfHdrop, BuildDropFiles(paths));
  }
  auto descriptor = get(WindowsMimeType("FileGroupDescriptorW"));
  auto contents = get(WindowsMimeType("FileContents"));
  // The descriptor and the contents are added only as a pair; either one alone is dropped.
  if (descriptor && contents) {
    add(formats.file_descriptor, std::move(*descriptor));
    add(formats.file_contents, std::move(*contents));
  }
  return DataObjectWin::Create(etcs, media);
}

}  // namespace client
