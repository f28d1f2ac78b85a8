/*
 * Builds and reads the byte layouts that the off-screen drag and drop exchanges: UTF-16 and narrow
 * text blocks, the HTML clipboard text, file group descriptors and DROPFILES lists. It also
 * numbers named clipboard formats. DragDataToDataObject packs the engine's drag data into these
 * formats. DataObjectToDragData enumerates an object's formats in batches of ten and reads back
 * those it knows, and a later format of the same kind overwrites an earlier one. Numbers inside
 * the blocks are little-endian 32-bit values, and PutU32 and GetU32 expect four bytes to exist at
 * the offset.
 */
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "Platform/CheckedPath.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/growable_write_handler.h"
#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

namespace {

// Registered format numbers start where the original platform starts them.
constexpr ClipboardFormat kFirstRegisteredFormat = 0xC000;

// FILEGROUPDESCRIPTORW: a 32-bit count, then FILEDESCRIPTORW entries of 592 bytes whose file name
// (260 UTF-16 units) starts 72 bytes in.
constexpr std::size_t kDescriptorSize = 592;
// Both offsets count from the start of one descriptor entry, which follows the 4-byte count.
constexpr std::size_t kDescriptorNameOffset = 72;
constexpr std::size_t kDescriptorNameUnits = 260;
// This is the only flag written into the entry's flags field, which is its first 32 bits.
constexpr std::uint32_t kFdLinkUi = 0x8000;

// DROPFILES: offset of the names, point, non-client flag, wide flag.
constexpr std::size_t kDropFilesHeader = 20;
// Limits each name read from a DROPFILES list, counted in UTF-16 units for wide lists and in bytes
// for narrow ones.
constexpr std::size_t kMaxDroppedNameUnits = 4096;

// The growth step of the buffer dragged file contents are written into.
constexpr std::int64_t kContentsGrowStep = 16384;

// HtmlToCFHtml wraps the fragment in these markers, and their lengths go into the offsets it
// prints.
constexpr char kStartFragmentMarker[] = "<html>\r\n<body>\r\n<!--StartFragment-->";
constexpr char kEndFragmentMarker[] = "<!--EndFragment-->\r\n</body>\r\n</html>";

void PutU32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value) {
  // Byte i of the four gets bits 8i to 8i+7 of the value.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t GetU32(const std::vector<unsigned char>& in, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return value;
}

// UTF-16LE units from `at`, up to a zero unit, `max_units` or the end of the block.
std::u16string ReadUtf16(const std::vector<unsigned char>& block, std::size_t at, std::size_t max_units,
                         std::size_t* end = nullptr) {
  std::u16string text;
  std::size_t pos = at;
  // Each unit needs two whole bytes, so an odd last byte is ignored. A zero unit stops the read,
  // and *end then points past it. Reaching max_units leaves *end just past the last unit read.
  while (pos + 1 < block.size() && text.size() < max_units) {
    const char16_t unit = static_cast<char16_t>(block[pos] | (block[pos + 1] << 8));
    pos += 2;
    if (unit == 0) break;
    text.push_back(unit);
  }
  if (end) *end = pos;
  return text;
}

// Both conversions go through the platform's wide strings.
std::string Utf16ToUtf8(const std::u16string& text) {
  return platform::wideToUtf8(platform::utf16ToWide(text));
}

std::u16string Utf8ToUtf16(const std::string& text) { return platform::wideToUtf16(platform::utf8ToWide(text)); }

void AppendUtf16(std::vector<unsigned char>& out, const std::u16string& text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<unsigned char>(unit & 0xFF));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
}

// The decimal number after `key`, when the key is there.
std::optional<std::size_t> NumberAfter(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::size_t value = 0;
  std::size_t pos = at + key.size();
  bool digits = false;
  // Digits stop once the value reaches 2^40, so a long run of digits cannot overflow; the number
  // is cut short there rather than refused. A key with no digit after it counts as absent.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < (std::size_t{1} << 40)) {
    value = value * 10 + static_cast<std::size_t>(text[pos++] - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return value;
}

FormatEtc Format(ClipboardFormat format) {
  FormatEtc etc;
  etc.format = format;
  return etc;
}

}  // namespace

// Gives each new name the next number from 0xC000, in order of first registration, and returns
// that same number on every later call. The mutex serialises callers on different threads. For
// example, if nothing was registered before, GetDragFormats gets 0xC000 to 0xC003 for its four
// names, in the order listed.
ClipboardFormat RegisterClipboardFormat(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, ClipboardFormat> formats;
  std::lock_guard<std::mutex> lock(mutex);
  auto [it, added] = formats.emplace(name, 0);
  // After the emplace, size() - 1 is the number of names registered earlier.
  if (added) it->second = kFirstRegisteredFormat + static_cast<ClipboardFormat>(formats.size() - 1);
  return it->second;
}

const DragFormats& GetDragFormats() {
  // Registered once, on the first call, because the braced list of a function-local static runs
  // left to right.
  static const DragFormats formats{RegisterClipboardFormat("FileContents"),
                                   RegisterClipboardFormat("FileGroupDescriptorW"),
                                   RegisterClipboardFormat("HTML Format"), RegisterClipboardFormat("text/x-moz-url")};
  return formats;
}

// Maps the flags bit by bit; bits that have no counterpart are dropped.
std::uint32_t DragOperationsToDropEffects(std::uint32_t operations) {
  std::uint32_t effects = kDropEffectNone;
  if (operations & engine::kDragOperationCopy) effects |= kDropEffectCopy;
  if (operations & engine::kDragOperationLink) effects |= kDropEffectLink;
  if (operations & engine::kDragOperationMove) effects |= kDropEffectMove;
  return effects;
}

// The reverse mapping, also bit by bit.
std::uint32_t DropEffectsToDragOperations(std::uint32_t effects) {
  std::uint32_t operations = engine::kDragOperationNone;
  if (effects & kDropEffectCopy) operations |= engine::kDragOperationCopy;
  if (effects & kDropEffectLink) operations |= engine::kDragOperationLink;
  if (effects & kDropEffectMove) operations |= engine::kDragOperationMove;
  return operations;
}

// UTF-8 text becomes UTF-16LE with a zero unit at the end. Empty text gives just the two zero
// bytes.
std::vector<unsigned char> ToUtf16Block(const std::string& text) {
  std::vector<unsigned char> block;
  AppendUtf16(block, Utf8ToUtf16(text));
  block.push_back(0);
  block.push_back(0);
  return block;
}

std::string FromUtf16Block(const std::vector<unsigned char>& block) {
  // Reads at most the block's whole units and stops at the first zero unit.
  return Utf16ToUtf8(ReadUtf16(block, 0, block.size() / 2));
}

std::string ReadNarrow(const std::vector<unsigned char>& block) {
  // Reads up to the first zero byte, or the whole block when it has none.
  const auto zero = std::find(block.begin(), block.end(), 0);
  return std::string(block.begin(), zero);
}

std::vector<unsigned char> NarrowBlock(const std::string& text) {
  std::vector<unsigned char> block(text.begin(), text.end());
  block.push_back(0);
  return block;
}

std::string HtmlToCFHtml(const std::string& html, const std::string& base_url) {
  // Empty HTML gives an empty string, which MimeToDataObject takes as nothing to add.
  if (html.empty()) return std::string();
  constexpr char kHeader[] =
      "Version:0.9\r\nStartHTML:%010u\r\nEndHTML:%010u\r\nStartFragment:%010u\r\nEndFragment:%010u\r\n";
  // kHeader printed with four ten-digit numbers is 13 + 22 + 20 + 26 + 24 = 105 characters.
  // StartHTML is where the start marker begins, and StartFragment is just after it.
  constexpr std::size_t kHeaderLength = 105;  // with every offset printed as ten digits
  constexpr char kSourceUrl[] = "SourceURL:";
  std::size_t start_html = kHeaderLength;
  // The SourceURL line adds its key, the URL and CR LF. For example, a 9-character base URL makes
  // StartHTML 105 + 10 + 9 + 2 = 126.
  if (!base_url.empty()) start_html += std::strlen(kSourceUrl) + base_url.size() + 2;
  const std::size_t start_fragment = start_html + std::strlen(kStartFragmentMarker);
  const std::size_t end_fragment = start_fragment + html.size();
  const std::size_t end_html = end_fragment + std::strlen(kEndFragmentMarker);
  char header[kHeaderLength + 1];
  // %010u prints every offset as ten digits, so the header fills exactly kHeaderLength characters
  // plus the terminator.
  std::snprintf(header, sizeof header, kHeader, static_cast<unsigned>(start_html), static_cast<unsigned>(end_html),
                static_cast<unsigned>(start_fragment), static_cast<unsigned>(end_fragment));
  std::string text = header;
  if (!base_url.empty()) text += kSourceUrl + base_url + "\r\n";
  text += kStartFragmentMarker;
  text += html;
  text += kEndFragmentMarker;
  return text;
}

void CFHtmlExtractMetadata(const std::string& cf_html, std::string* base_url, std::size_t* html_start,
                           std::size_t* fragment_start, std::size_t* fragment_end) {
  if (base_url) {
    // Uses the first SourceURL line without its line end. When no LF follows it, *base_url is left
    // as it was.
    const std::size_t line_start = cf_html.find("SourceURL:");
    if (line_start != std::string::npos) {
      const std::size_t src_start = line_start + std::strlen("SourceURL:");
      const std::size_t src_end = cf_html.find('\n', line_start);
      if (src_end != std::string::npos) {
        *base_url = cf_html.substr(src_start, src_end - src_start);
        // The line ends in CR LF; the address itself has no CR.
        if (!base_url->empty() && base_url->back() == '\r') base_url->pop_back();
      }
    }
  }
  // When a "<html" tag has a StartFragment comment after it, the markup decides. The fragment
  // starts after that comment's '>' and ends at the last EndFragment comment, or at the last '<'
  // when there is none. Otherwise the header's StartFragment and EndFragment numbers are used. Any
  // value not found stays npos.
  const std::size_t tag_start = cf_html.find("<html");
  if (html_start) *html_start = tag_start;
  std::size_t start = std::string::npos, end = std::string::npos;
  const std::size_t markup_start =
      tag_start == std::string::npos ? std::string::npos : cf_html.find("<!--StartFragment", tag_start);
  const std::size_t markup_close = markup_start == std::string::npos ? std::string::npos : cf_html.find('>', markup_start);
  if (markup_close != std::string::npos) {
    start = markup_close + 1;
    end = cf_html.rfind("<!--EndFragment");
    if (end == std::string::npos) end = cf_html.rfind('<');
  } else {
    if (auto value = NumberAfter(cf_html, "StartFragment:")) start = *value;
    if (auto value = NumberAfter(cf_html, "EndFragment:")) end = *value;
  }
  if (fragment_start) *fragment_start = start;
  if (fragment_end) *fragment_end = end;
}

void CFHtmlToHtml(const std::string& cf_html, std::string* html, std::string* base_url) {
  std::size_t start = std::string::npos, end = std::string::npos;
  // The base URL, when asked for, is filled in even if no fragment is found. *html changes only
  // when the fragment lies within the text.
  CFHtmlExtractMetadata(cf_html, base_url, nullptr, &start, &end);
  // Offsets from another program: only a fragment that lies within the text.
  if (html && start != std::string::npos && end != std::string::npos && start <= end && end <= cf_html.size()) {
    *html = cf_html.substr(start, end - start);
  }
}

std::vector<unsigned char> BuildFileGroupDescriptor(const std::string& name) {
  // Holds one entry: the count, then one 592-byte entry that is zero except for its flags and its
  // name.
  std::vector<unsigned char> block(4 + kDescriptorSize, 0);
  PutU32(block, 0, 1);
  PutU32(block, 4, kFdLinkUi);
  std::u16string units = Utf8ToUtf16(name);
  // The name is cut to 259 units so that at least one zero unit remains as its terminator.
  if (units.size() > kDescriptorNameUnits - 1) units.resize(kDescriptorNameUnits - 1);
  for (std::size_t i = 0; i < units.size(); ++i) {
    block[4 + kDescriptorNameOffset + 2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    block[4 + kDescriptorNameOffset + 2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
  return block;
}

std::optional<std::string> ReadFileGroupDescriptor(const std::vector<unsigned char>& block) {
  // Needs the count and one whole entry, and a count of zero means no file. Only the first entry's
  // name is read.
  if (block.size() < 4 + kDescriptorSize || GetU32(block, 0) == 0) return std::nullopt;
  const std::string name = Utf16ToUtf8(ReadUtf16(block, 4 + kDescriptorNameOffset, kDescriptorNameUnits));
  // The name must parse as a checked relative path, and the checked path's own string is returned.
  // Any other name is refused with a message on stderr, and DataObjectToDragData then drops the
  // contents.
  auto checked = platform::CheckedRelativePath::parse(name);
  if (!checked) {
    std::fprintf(stderr, "osr: a dropped file descriptor names no acceptable file; its contents are ignored\n");
    return std::nullopt;
  }
  return checked->str();
}

std::vector<unsigned char> BuildDropFiles(const std::vector<std::string>& paths) {
  std::vector<unsigned char> block(kDropFilesHeader, 0);
  // The names start right after the 20-byte header. The point and the non-client flag stay zero,
  // and the field at 16 is the wide flag.
  PutU32(block, 0, kDropFilesHeader);
  PutU32(block, 16, 1);  // wide names
  for (const std::string& path : paths) {
    AppendUtf16(block, Utf8ToUtf16(path));
    block.push_back(0);
    block.push_back(0);
  }
  // Each name ends in a zero unit and the list in one more, so an empty list is the header plus
  // two zero bytes.
  block.push_back(0);
  block.push_back(0);
  return block;
}

std::vector<std::string> ReadDropFiles(const std::vector<unsigned char>& block) {
  std::vector<std::string> paths;
  // A block shorter than the header gives no paths. The names' offset comes from the block itself,
  // and a start at or past the end reads nothing.
  if (block.size() < kDropFilesHeader) return paths;
  const std::size_t offset = GetU32(block, 0);
  const bool wide = GetU32(block, 16) != 0;
  std::size_t pos = offset;
  while (pos < block.size()) {
    std::string path;
    if (wide) {
      std::size_t end = pos;
      const std::u16string units = ReadUtf16(block, pos, kMaxDroppedNameUnits, &end);
      // An empty name ends the list, and so does the list's final zero unit.
      if (units.empty()) break;
      // A name cut at the limit: skip the rest of it.
      while (end + 1 < block.size() && (block[end - 2] | block[end - 1]) != 0) end += 2;
      pos = end;
      path = Utf16ToUtf8(units);
    } else {
      // A narrow name runs to the next zero byte. Names over 4096 bytes are truncated, but pos
      // still moves past the whole name.
      const auto zero = std::find(block.begin() + static_cast<std::ptrdiff_t>(pos), block.end(), 0);
      path.assign(block.begin() + static_cast<std::ptrdiff_t>(pos), zero);
      if (path.empty()) break;
      if (path.size() > kMaxDroppedNameUnits) path.resize(kMaxDroppedNameUnits);
      pos = static_cast<std::size_t>(zero - block.begin()) + 1;
    }
    paths.push_back(path);
  }
  return paths;
}

std::shared_ptr<DataObjectWin> DragDataToDataObject(const engine::DragData& drag_data) {
  const DragFormats& formats = GetDragFormats();
  std::vector<FormatEtc> etcs;
  std::vector<StgMedium> media;
  auto add = [&](ClipboardFormat format, std::vector<unsigned char> bytes) {
    etcs.push_back(Format(format));
    StgMedium medium;
    medium.hglobal = std::move(bytes);
    media.push_back(std::move(medium));
  };
  // Each non-empty piece of drag data adds its formats, in this order: text, moz-url, HTML, then
  // descriptor and contents.
  if (!drag_data.fragment_text.empty()) add(kCfUnicodeText, ToUtf16Block(drag_data.fragment_text));
  if (!drag_data.link_url.empty()) {
    // The URL and the title share one UTF-16 block, on two lines; DataObjectToDragData splits them
    // at the last LF.
    add(formats.moz_url, ToUtf16Block(drag_data.link_url + "\n" + drag_data.link_title));
  }
  if (!drag_data.fragment_html.empty()) {
    add(formats.html, NarrowBlock(HtmlToCFHtml(drag_data.fragment_html, drag_data.fragment_base_url)));
  }
  if (!drag_data.file_contents.empty()) {
    // The contents pass through a growable buffer, and the data is cut to the size Tell reports.
    GrowableWriteHandler writer(kContentsGrowStep);
    writer.Write(drag_data.file_contents.data(), 1, drag_data.file_contents.size());
    std::vector<unsigned char> contents = writer.GetData();
    contents.resize(static_cast<std::size_t>(writer.Tell()));
    // The descriptor names the file and is added only together with its contents.
    add(formats.file_descriptor, BuildFileGroupDescriptor(drag_data.file_name));
    add(formats.file_contents, std::move(contents));
  }
  return DataObjectWin::Create(etcs, media);
}

engine::DragData DataObjectToDragData(const DataObjectWin& data_object) {
  const DragFormats& formats = GetDragFormats();
  engine::DragData data;
  std::shared_ptr<DragEnumFormatEtc> enumerator;
  // An object whose formats cannot be enumerated gives empty drag data.
  if (data_object.EnumFormatEtc(enumerator) != kSOk || !enumerator) return data;
  std::optional<std::string> descriptor_name;
  std::optional<std::vector<unsigned char>> contents;
  std::vector<FormatEtc> batch;
  std::size_t fetched = 0;
  do {
    batch.clear();
    // Takes up to ten formats at a time. The loop ends after a batch for which fewer than ten are
    // reported.
    enumerator->Next(10, batch, &fetched);
    for (const FormatEtc& format : batch) {
      const ClipboardFormat cf = format.format;
      const bool wanted = cf == kCfUnicodeText || cf == kCfText || cf == formats.moz_url || cf == formats.html ||
                          cf == kCfHdrop || cf == formats.file_descriptor || cf == formats.file_contents;
      // Unknown formats and formats not held as a byte block are skipped, as are formats whose
      // data cannot be read.
      if (!wanted || format.tymed != kTymedHGlobal) continue;
      StgMedium medium;
      if (data_object.GetData(format, medium) != kSOk) continue;
      const std::vector<unsigned char>& block = medium.hglobal;
      if (cf == kCfUnicodeText) {
        data.fragment_text = FromUtf16Block(block);
      } else if (cf == kCfText) {
        // Either text format sets fragment_text, and the one later in the object's order wins.
        data.fragment_text = ReadNarrow(block);
      } else if (cf == formats.moz_url) {
        const std::string text = FromUtf16Block(block);
        // The text before the last LF is the URL and the text after it is the title, so "u\nt"
        // gives "u" and "t". With no LF, both are the whole text.
        const std::size_t line_feed = text.rfind('\n');
        data.link_url = line_feed == std::string::npos ? text : text.substr(0, line_feed);
        data.link_title = line_feed == std::string::npos ? text : text.substr(line_feed + 1);
      } else if (cf == formats.html) {
        CFHtmlToHtml(ReadNarrow(block), &data.fragment_html, &data.fragment_base_url);
      } else if (cf == kCfHdrop) {
        for (const std::string& path : ReadDropFiles(block)) {
          // The display name is the part after the last '/', and a path with no slash is its own
          // display name. Paths from several file lists accumulate.
          const std::size_t slash = path.rfind('/');
          data.file_names.push_back(path);
          data.file_display_names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
        }
      } else if (cf == formats.file_descriptor) {
        // A descriptor that fails the checks resets descriptor_name to nothing.
        descriptor_name = ReadFileGroupDescriptor(block);
      } else {
        // Only the file contents format reaches this branch.
        contents = block;
      }
    }
  } while (fetched == 10);
  // File contents count only together with a descriptor that names them acceptably.
  if (descriptor_name && contents) {
    data.file_name = *descriptor_name;
    data.file_contents = std::move(*contents);
  }
  return data;
}

}  // namespace client
