// Drag and drop of the off-screen window without a display: engine drag data through data objects
// and the desktop's MIME types and back, the HTML clipboard format, file descriptors and file
// lists (names from outside checked, blocks from outside bounded), the operation masks, and the
// data object, format list, drop source and drop target rules.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/data_object_win.h"
#include "QZLauncherCEF/cefclient/browser/drag_enum_format_etc.h"
#include "QZLauncherCEF/cefclient/browser/drop_source_win.h"
#include "QZLauncherCEF/cefclient/browser/drop_target_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_mime.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"

namespace {

using namespace client;

// Copies the characters of a string byte for byte into a vector, with no terminator added, so
// embedded NULs stay whenever the string was built with its length.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The data object as the desktop would carry it: MIME entries, read back the way a drop reads them.
std::shared_ptr<DataObjectWin> ThroughTheDesktop(const DataObjectWin& data_object) {
  // Keyed by MIME type, so an entry repeating a type replaces the earlier one, and the types are
  // handed back sorted rather than in the order they were offered.
  std::map<std::string, std::vector<unsigned char>> offered;
  for (const MimeEntry& entry : DataObjectToMime(data_object)) offered[entry.type] = entry.data;
  std::vector<std::string> types;
  for (const auto& [type, data] : offered) types.push_back(type);
  // The reader answers only the types that were offered and gives nullopt for any other, as a
  // desktop would for a type it does not carry.
  return MimeToDataObject(types, [&](const std::string& type) -> std::optional<std::vector<unsigned char>> {
    auto it = offered.find(type);
    if (it == offered.end()) return std::nullopt;
    return it->second;
  });
}

// Returns the stored memory block of the format, or nothing when GetData answers anything but
// kSOk, so a missing format or one not held in memory shows as an empty optional.
std::optional<std::vector<unsigned char>> Get(const DataObjectWin& data_object, ClipboardFormat format) {
  FormatEtc etc;
  etc.format = format;
  StgMedium medium;
  if (data_object.GetData(etc, medium) != kSOk) return std::nullopt;
  return medium.hglobal;
}

TEST(OsrDragDrop, DragDataSurvivesTheWayThroughTheDesktop) {
  std::vector<unsigned char> contents;
  // All 256 byte values, zeros included, so the contents must come back as binary and must not be
  // cut at the first NUL.
  for (int i = 0; i < 256; ++i) contents.push_back(static_cast<unsigned char>(i));
  struct Row {
    const char* name;
    engine::DragData data;
    std::vector<std::string> mime_types;  // offered to the desktop, in order
  } rows[] = {
      {"Unicode text", {.fragment_text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93"}, {"text/plain"}},
      {"HTML with its page address",
       {.fragment_html = "<b>bold</b> and <i>more</i>", .fragment_base_url = "https://launcher.example.com/page/"},
       {"text/html", WindowsMimeType("HTML Format")}},
      {"a link with its title",
       {.link_url = "https://example.com/news?id=1", .link_title = "News", .fragment_text = "News"},
       {"text/plain", "text/x-moz-url"}},
      {"file contents with their descriptor", {.file_name = "notes 2024.txt", .file_contents = contents},
       {WindowsMimeType("FileGroupDescriptorW"), WindowsMimeType("FileContents")}},
  };
  // For each kind of drag, the MIME types must come out in exactly the listed order, and every
  // field must come back unchanged after the trip out to MIME entries and back into a data object.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto data_object = DragDataToDataObject(row.data);
    std::vector<std::string> types;
    for (const MimeEntry& entry : DataObjectToMime(*data_object)) types.push_back(entry.type);
    EXPECT_EQ(types, row.mime_types);
    const engine::DragData back = DataObjectToDragData(*ThroughTheDesktop(*data_object));
    EXPECT_EQ(back.fragment_text, row.data.fragment_text);
    EXPECT_EQ(back.fragment_html, row.data.fragment_html);
    EXPECT_EQ(back.fragment_base_url, row.data.fragment_base_url);
    EXPECT_EQ(back.link_url, row.data.link_url);
    EXPECT_EQ(back.link_title, row.data.link_title);
    EXPECT_EQ(back.file_name, row.data.file_name);
    EXPECT_EQ(back.file_contents, row.data.file_contents);
  }
}

TEST(OsrDragDrop, DataObjectsOfPageDragsHoldTheOriginalFormats) {
  engine::DragData data;
  data.fragment_text = "News";
  data.link_url = "https://example.com/n";
  data.link_title = "News";
  data.fragment_html = "<a href='https://example.com/n'>News</a>";
  // A 300-character name, longer than one descriptor entry holds, to check how it is cut below.
  data.file_name = std::string(300, 'n');
  data.file_contents = {1, 2, 3};
  const DragFormats& formats = GetDragFormats();
  const auto object = DragDataToDataObject(data);
  std::vector<ClipboardFormat> order;
  for (const FormatEtc& etc : object->formats()) order.push_back(etc.format);
  // The formats follow a fixed order of Unicode text, link, HTML, descriptor and contents, each
  // present only when the drag data fills it.
  EXPECT_EQ(order, (std::vector<ClipboardFormat>{kCfUnicodeText, formats.moz_url, formats.html, formats.file_descriptor,
                                                 formats.file_contents}));
  // The link block holds the address and the title, joined by a single line feed.
  EXPECT_EQ(FromUtf16Block(*Get(*object, formats.moz_url)), "https://example.com/n\nNews");
  const auto unicode = *Get(*object, kCfUnicodeText);
  EXPECT_EQ(unicode.size(), 2 * 4 + 2u);  // with its terminating zero
  const auto html = *Get(*object, formats.html);
  // The HTML block is in the clipboard HTML format, so it starts with its header, and it ends with
  // a zero byte.
  EXPECT_EQ(std::string(html.begin(), html.begin() + 12), "Version:0.9\r");
  EXPECT_EQ(html.back(), 0);
  const auto descriptor = *Get(*object, formats.file_descriptor);
  EXPECT_EQ(descriptor.size(), 596u);
  EXPECT_EQ(descriptor[5], 0x80);  // FD_LINKUI
  // The name is cut to 259 characters and still read back.
  EXPECT_EQ(ReadFileGroupDescriptor(descriptor), std::string(259, 'n'));
  // A plain-text drag offers Unicode text only.
  EXPECT_EQ(DragDataToDataObject({.fragment_text = "x"})->formats().size(), 1u);
  // Drag data with no field set gives a data object with no formats at all.
  EXPECT_TRUE(DragDataToDataObject({})->formats().empty());
  // The formats are registered once per process.
  EXPECT_EQ(RegisterClipboardFormat("HTML Format"), formats.html);
  // The link and HTML formats get different identifiers.
  EXPECT_NE(formats.html, formats.moz_url);
}

TEST(OsrDragDrop, DescriptorNamesFromOtherProgramsMustBeCheckedRelativeNames) {
  struct Row {
    std::string name;
    bool accepted;
  } rows[] = {
      {"report 2024.pdf", true}, {"sub/dir/file.txt", true}, {"../evil.sh", false}, {"/etc/passwd", false},
      {"dir/../../x", false},    {"C:evil", false},          {"a\x01" "b", false},   {"", false},
  };
  // Each name is wrapped in a descriptor with some contents. A name is taken only if it is
  // relative, stays inside its folder, has no drive prefix and no control character, and is not
  // empty; when it is refused, neither the name nor the contents come through. The control
  // character is written as \x01 in a literal of its own, so the b after it is not read as one
  // more hex digit.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DragFormats& formats = GetDragFormats();
    StgMedium descriptor, contents;
    descriptor.hglobal = BuildFileGroupDescriptor(row.name);
    contents.hglobal = Bytes("#!/bin/sh\necho hi\n");
    FormatEtc d, c;
    d.format = formats.file_descriptor;
    c.format = formats.file_contents;
    // Create takes formats and media as parallel lists, so the descriptor's medium comes first and
    // the contents' medium second.
    const engine::DragData data = DataObjectToDragData(*DataObjectWin::Create({d, c}, {descriptor, contents}));
    EXPECT_EQ(data.file_name, row.accepted ? row.name : "");
    EXPECT_EQ(data.file_contents.empty(), !row.accepted);
  }
  // Blocks too short for a descriptor, or naming no entry, name nothing.
  EXPECT_FALSE(ReadFileGroupDescriptor(std::vector<unsigned char>(100, 'a')));
  // Clearing byte 0 of a block built for one entry leaves a block that names no entry, and reading
  // it must give nothing.
  std::vector<unsigned char> none = BuildFileGroupDescriptor("x");
  none[0] = 0;
  EXPECT_FALSE(ReadFileGroupDescriptor(none));
}

TEST(OsrDragDrop, DroppedFileListsBecomeFileNamesOnly) {
  using namespace std::string_literals;
  // A NUL, encoded or raw, would end the name early in the Windows-style list: such URLs are refused.
  const std::string uri_list =
      "file:///home/user/a%20b.txt\r\n# a comment\r\nfile:///tmp/c.png\r\nfile://localhost/srv/d\r\n"
      "https://example.com/x\r\nfile://otherhost/share/e\r\nfile:///bad%00name\r\n"
      "file:///home/u/photo.png\0/etc/passwd\r\n"s;
  // The reader gives the same list whatever type is asked for, and only text/uri-list is offered.
  // The s suffix on the list makes the literal keep the bytes after its raw NUL.
  const auto object = MimeToDataObject({"text/uri-list"}, [&](const std::string&) {
    return std::optional<std::vector<unsigned char>>(Bytes(uri_list));
  });
  const engine::DragData data = DataObjectToDragData(*object);
  EXPECT_EQ(data.file_names, (std::vector<std::string>{"/home/user/a b.txt", "/tmp/c.png", "/srv/d"}));
  // Each display name is the last part of its path.
  EXPECT_EQ(data.file_display_names, (std::vector<std::string>{"a b.txt", "c.png", "d"}));
  // A list of files gives no link, even though the list is made of URLs.
  EXPECT_TRUE(data.link_url.empty());
  // And back to the desktop as a list of file URLs.
  const auto entries = DataObjectToMime(*object);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::string(entries[0].data.begin(), entries[0].data.end()),
            "file:///home/user/a%20b.txt\r\nfile:///tmp/c.png\r\nfile:///srv/d\r\n");
  // Read alone, as the fuzzed lists are: the URL with a raw NUL names nothing.
  EXPECT_EQ(UriListToPaths("file:///home/u/photo.png\0/etc/passwd\r\nfile:///tmp/c.png\r\n"s),
            (std::vector<std::string>{"/tmp/c.png"}));
}

TEST(OsrDragDrop, FileListBlocksAreReadWithinTheirBytes) {
  // Two paths built into a block come back unchanged and in their order.
  EXPECT_EQ(ReadDropFiles(BuildDropFiles({"/a", "/b/c"})), (std::vector<std::string>{"/a", "/b/c"}));
  std::vector<unsigned char> block = BuildDropFiles({"/x"});
  block[0] = 0xFF;  // names said to start past the end
  // A name offset past the block's end gives no names, rather than a read outside the block.
  EXPECT_TRUE(ReadDropFiles(block).empty());
  block = BuildDropFiles({"/unterminated"});
  block.resize(block.size() - 4);  // no terminating zeros
  // Without the final zeros, the last name ends at the block's end and is still read.
  EXPECT_EQ(ReadDropFiles(block), (std::vector<std::string>{"/unterminated"}));
  // Ten zero bytes are fewer than the 20-byte header the narrow block below uses, so no name is
  // read.
  EXPECT_TRUE(ReadDropFiles(std::vector<unsigned char>(10, 0)).empty());
  // Names are cut at 4096 characters; the next name is still found.
  const std::vector<std::string> paths = ReadDropFiles(BuildDropFiles({"/" + std::string(5000, 'a'), "/next"}));
  ASSERT_EQ(paths.size(), 2u);
  // The 5001-character first name comes back as its first 4096 characters.
  EXPECT_EQ(paths[0].size(), 4096u);
  EXPECT_EQ(paths[1], "/next");
  // Narrow names.
  std::vector<unsigned char> narrow(20, 0);
  // Byte 0 holds the offset of the names, here just past the 20-byte header. The other header
  // bytes stay zero, and the names after the header are narrow characters.
  narrow[0] = 20;
  // The length 9 keeps the embedded zeros: each name ends with one zero, and the list ends with a
  // second.
  for (char c : std::string("/n1\0/n2\0\0", 9)) narrow.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(ReadDropFiles(narrow), (std::vector<std::string>{"/n1", "/n2"}));
}

TEST(OsrDragDrop, TheHtmlClipboardFormat) {
  // An 8-character fragment without a page address.
  const std::string cf = HtmlToCFHtml("abcdefgh", "");
  // Each offset is written as ten digits, so the header's length does not depend on the values.
  // StartHTML is the header's own 105 characters, the fragment starts 36 characters later at 141,
  // and its 8 characters end at 149.
  EXPECT_EQ(cf.substr(0, 105),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000185\r\nStartFragment:0000000141\r\n"
            "EndFragment:0000000149\r\n");
  // The text ends at EndHTML, 185, which is 36 characters after the fragment ends.
  EXPECT_EQ(cf.size(), 185u);
  EXPECT_EQ(cf.substr(141, 8), "abcdefgh");
  const std::string with_url = HtmlToCFHtml("abcdefgh", "https://x.example/");
  EXPECT_NE(with_url.find("StartHTML:0000000135\r\n"), std::string::npos);  // 105 + 10 + 18 + 2
  // The SourceURL line comes last in the header, right before the HTML itself.
  EXPECT_NE(with_url.find("\r\nSourceURL:https://x.example/\r\n<html>"), std::string::npos);
  // An empty fragment gives an empty string, even when a page address is given.
  EXPECT_EQ(HtmlToCFHtml("", "https://x.example/"), "");

  struct Row {
    const char* name;
    std::string cf_html;
    std::string html;      // "keep" when unchanged
    std::string base_url;
  } rows[] = {
      {"the fragment comments decide over wrong offsets",
       "Version:0.9\r\nStartFragment:0000000001\r\nEndFragment:0000000002\r\nSourceURL:https://a.example/p\r\n"
       "<html><body><!--StartFragment--><p>x</p><!--EndFragment--></body></html>",
       "<p>x</p>", "https://a.example/p"},
      {"offsets cut the text without the comments",
       "Version:0.9\r\nStartFragment:0000000077\r\nEndFragment:0000000086\r\n<html><body>xx<p>yy</p>zz</body></html>",
       "<p>yy</p>", ""},
      {"no end comment: up to the last tag", "<html><body><!--StartFragment--><i>z</i></html>", "<i>z</i>", ""},
      {"offsets past the text change nothing",
       "Version:0.9\r\nStartFragment:0000000010\r\nEndFragment:0000009999\r\nabc", "keep", ""},
      {"offsets the wrong way round change nothing",
       "Version:0.9\r\nStartFragment:0000000050\r\nEndFragment:0000000010\r\n<p>abcdefghijklmnopqrstuvwxyz</p>", "keep",
       ""},
      {"no offsets and no comments change nothing", "just text", "keep", ""},
  };
  // In the second row the header is 13 + 26 + 24 = 63 characters and "<html><body>xx" adds 14
  // more, so offset 77 falls on "<p>" and 86 lies just after the nine characters of "<p>yy</p>".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // html starts as "keep", so a row can tell output left untouched from output that was written;
    // base_url starts empty.
    std::string html = "keep", base_url;
    // When both fragment comments are present they decide, whatever the offsets say. With only the
    // start comment, the fragment runs to the last tag.
    CFHtmlToHtml(row.cf_html, &html, &base_url);
    EXPECT_EQ(html, row.html);
    EXPECT_EQ(base_url, row.base_url);
  }
  // Where things are.
  std::string base;
  size_t html_start = 0, start = 0, end = 0;
  // The metadata reader finds the same three positions that the writer put into the header of cf
  // above.
  CFHtmlExtractMetadata(cf, &base, &html_start, &start, &end);
  EXPECT_EQ(html_start, 105u);
  EXPECT_EQ(start, 141u);
  EXPECT_EQ(end, 149u);
}

TEST(OsrDragDrop, OperationMasksAndDropEffects) {
  struct Row {
    std::uint32_t operations;
    std::uint32_t effects;
  } rows[] = {
      {engine::kDragOperationNone, kDropEffectNone},
      {engine::kDragOperationCopy, kDropEffectCopy},
      {engine::kDragOperationLink, kDropEffectLink},
      {engine::kDragOperationMove, kDropEffectMove},
      {engine::kDragOperationCopy | engine::kDragOperationLink | engine::kDragOperationMove,
       kDropEffectCopy | kDropEffectLink | kDropEffectMove},
  };
  for (const Row& row : rows) {
    // Each single operation, and the union of all three, maps to the matching effects and back, so
    // the two conversions undo each other on these values.
    EXPECT_EQ(DragOperationsToDropEffects(row.operations), row.effects) << row.operations;
    EXPECT_EQ(DropEffectsToDragOperations(row.effects), row.operations) << row.effects;
  }
  // Other bits are dropped either way.
  EXPECT_EQ(DragOperationsToDropEffects(0xFFFFFFFFu), 7u);
  // The high bit set next to copy is dropped, and copy alone remains.
  EXPECT_EQ(DropEffectsToDragOperations(0x80000000u | kDropEffectCopy), engine::kDragOperationCopy);
}

TEST(OsrDragDrop, TheDataObjectAndItsFormatList) {
  FormatEtc text, narrow, file_only;
  text.format = kCfUnicodeText;
  narrow.format = kCfText;
  file_only.format = 0xC123;
  file_only.tymed = 2;  // a file, not a memory block
  StgMedium a, b, c;
  a.hglobal = ToUtf16Block("unicode");
  // The narrow text has a zero inside it with more text after, which the read further down must
  // not keep.
  b.hglobal = Bytes(std::string("narrow\0rest", 11));
  c.tymed = 2;
  const auto object = DataObjectWin::Create({text, narrow, file_only}, {a, b, c});

  StgMedium medium;
  // A request that matches the format, aspect and storage gets the stored block itself.
  EXPECT_EQ(object->GetData(text, medium), kSOk);
  EXPECT_EQ(medium.hglobal, a.hglobal);
  FormatEtc other_aspect = text;
  other_aspect.aspect = 4;
  // The lookup compares the aspect as well as the format, so a request for another aspect finds
  // nothing.
  EXPECT_EQ(object->GetData(other_aspect, medium), kDvEFormatEtc);
  FormatEtc other_storage = text;
  other_storage.tymed = 2;
  // It compares the storage kind too: text held as a memory block is not found when a file is
  // asked for.
  EXPECT_EQ(object->QueryGetData(other_storage), kDvEFormatEtc);
  // QueryGetData finds the file-only entry from its description, even though GetData cannot hand
  // it out.
  EXPECT_EQ(object->QueryGetData(file_only), kSOk);
  EXPECT_EQ(object->GetData(file_only, medium), kDvEFormatEtc);  // found, but not a memory block

  std::shared_ptr<DragEnumFormatEtc> list;
  ASSERT_EQ(object->EnumFormatEtc(list), kSOk);
  std::vector<FormatEtc> out;
  size_t fetched = 0;
  // Asking for more entries than remain returns kSFalse, and the fetched count tells how many
  // came: all three.
  EXPECT_EQ(list->Next(10, out, &fetched), kSFalse);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(out.size(), 3u);
  list->Reset();
  out.clear();
  // Getting exactly as many as asked returns kSOk, and the list then stands before the third
  // entry.
  EXPECT_EQ(list->Next(2, out, &fetched), kSOk);
  std::shared_ptr<DragEnumFormatEtc> copy;
  // The clone keeps the position, so its next entry is the third one, file_only.
  ASSERT_EQ(list->Clone(copy), kSOk);
  out.clear();
  // A null fetched count is accepted when one entry is asked for.
  EXPECT_EQ(copy->Next(1, out, nullptr), kSOk);
  EXPECT_EQ(out[0], file_only);
  EXPECT_EQ(list->Skip(1), kSOk);   // at the end, not past it
  EXPECT_EQ(list->Skip(1), kSFalse);
  // At the end, Next fetches nothing and says so with kSFalse and a count of zero.
  EXPECT_EQ(list->Next(1, out, &fetched), kSFalse);
  EXPECT_EQ(fetched, 0u);

  std::shared_ptr<DragEnumFormatEtc> none;
  // An object with no formats refuses to list them, and no list can be made from an empty set of
  // formats.
  EXPECT_EQ(DataObjectWin::Create({}, {})->EnumFormatEtc(none), kEInvalidArg);
  EXPECT_EQ(DragEnumFormatEtc::Create({}), nullptr);

  // Narrow text is read up to its zero; a drop of nothing the shell reads gives empty data.
  EXPECT_EQ(DataObjectToDragData(*DataObjectWin::Create({narrow}, {b})).fragment_text, "narrow");
  // The only entry is not a memory block, so nothing at all is read from it.
  const engine::DragData empty = DataObjectToDragData(*DataObjectWin::Create({file_only}, {c}));
  EXPECT_TRUE(empty.fragment_text.empty() && empty.file_names.empty() && empty.link_url.empty());
  // Entries whose storage is not exactly a memory block are skipped.
  FormatEtc mixed = text;
  // A storage mask that names a memory block together with another kind does not count as a memory
  // block.
  mixed.tymed = 1 | 2;
  EXPECT_EQ(DataObjectToDragData(*DataObjectWin::Create({mixed}, {a})).fragment_text, "");
  // A link without a line feed is both address and title.
  FormatEtc moz;
  moz.format = GetDragFormats().moz_url;
  StgMedium url;
  url.hglobal = ToUtf16Block("https://x.example/");
  const engine::DragData link = DataObjectToDragData(*DataObjectWin::Create({moz}, {url}));
  EXPECT_EQ(link.link_url, "https://x.example/");
  EXPECT_EQ(link.link_title, "https://x.example/");
}

TEST(OsrDragDrop, TheDropSourceStopsOnEscapeAndDropsOnRelease) {
  const auto source = DropSourceWin::Create();
  // Escape cancels the drag, even while the left button is still held.
  EXPECT_EQ(source->QueryContinueDrag(true, kMkLButton), kDragDropSCancel);
  // Without the left button the drag drops, even when the right button is held.
  EXPECT_EQ(source->QueryContinueDrag(false, 0), kDragDropSDrop);
  EXPECT_EQ(source->QueryContinueDrag(false, kMkRButton), kDragDropSDrop);
  // With the left button held and no escape, the drag goes on.
  EXPECT_EQ(source->QueryContinueDrag(false, kMkLButton), kSOk);
  // The source leaves the cursor to the system's defaults.
  EXPECT_EQ(source->GiveFeedback(kDropEffectCopy), kDragDropSUseDefaultCursors);
}

TEST(OsrDragDrop, ADropTargetWithoutAWindowToTellRefusesEverything) {
  const auto target = DropTargetWin::Create(nullptr, nullptr);
  const auto object = DataObjectWin::Create({}, {});
  std::uint32_t effect = kDropEffectCopy;
  // Every call to the target answers kEUnexpected.
  EXPECT_EQ(target->DragEnter(*object, 0, {0, 0}, effect), kEUnexpected);
  EXPECT_EQ(target->DragOver(0, {0, 0}, effect), kEUnexpected);
  EXPECT_EQ(target->DragLeave(), kEUnexpected);
  EXPECT_EQ(target->Drop(*object, 0, {0, 0}, effect), kEUnexpected);
  // A refused call leaves the effect as it was passed in, rather than setting it to none.
  EXPECT_EQ(effect, kDropEffectCopy);
  // No window for a drag loop: the page's drag ends with nothing done.
  EXPECT_EQ(target->StartDragging(nullptr, {.fragment_text = "x"}, engine::kDragOperationCopy, 0, 0),
            engine::kDragOperationNone);
}

}  // namespace
