/*
 * Tests getPrivateProfileString against an INI file full of odd cases (a UTF-8 mark, CR LF and LF
 * ends, blanks around names, a repeated key and section, quotes, comments) and against a UTF-16
 * file. It also tests the writer: writePrivateProfileString must change only the value the reader
 * would find. Both it and setPrivateProfileText must refuse input that would not read back as
 * given, and a CR that ends no line, leaving the file or text unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/PrivateProfile.h"
#include "tools/fixtures/TempDir.h"

namespace {

// The buffer is filled with '#' first so that a missing terminator shows, and the returned count
// must equal the length up to the terminator; count must not exceed the buffer's 256 characters.
std::wstring read(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* def = L"",
                  unsigned count = 256, unsigned* copied = nullptr) {
  wchar_t buffer[256];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  const unsigned n = platform::getPrivateProfileString(section, key, def, buffer, count, file.c_str());
  if (copied) *copied = n;
  EXPECT_EQ(std::wstring(buffer).size(), n);
  return buffer;
}

class PrivateProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::writeFile(dir / "a.ini",
                      "\xEF\xBB\xBF"
                      "; comment = not a key\n"
                      "[Other]\r\n"
                      "TYPE=other\r\n"
                      "  [ Service ]  \r\n"
                      "  Type  =  KR  \r\n"
                      "type=second\r\n"
                      "QUOTED=\"  spaced  \"\n"
                      "SINGLE='x'\n"
                      "HALF=\"x\n"
                      "MIXED=\"x'\n"
                      "EQ=a=b\n"
                      "INLINE=1 ;not a comment\n"
                      "EMPTY=\n"
                      "KOREAN=\xED\x95\x9C\xEA\xB8\x80\n"
                      "#HASH=1\n"
                      "[SERVICE]\n"
                      "LATE=ignored\n");
    file = (dir / "a.ini").wstring();
  }
  qztest::TempDir dir;
  std::wstring file;
};

TEST_F(PrivateProfile, ValuesFollowTheWindowsRules) {
  struct Row {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* want;
  } rows[] = {
      {L"SERVICE", L"TYPE", L"KR"},            // names match without case; blanks trimmed; first key wins
      {L"service", L"type", L"KR"},
      {L"Other", L"TYPE", L"other"},
      {L"SERVICE", L"QUOTED", L"  spaced  "},  // one pair of quotes removed after trimming
      {L"SERVICE", L"SINGLE", L"x"},
      {L"SERVICE", L"HALF", L"\"x"},
      {L"SERVICE", L"MIXED", L"\"x'"},
      {L"SERVICE", L"EQ", L"a=b"},
      {L"SERVICE", L"INLINE", L"1 ;not a comment"},
      {L"SERVICE", L"EMPTY", L""},
      {L"SERVICE", L"KOREAN", L"\uD55C\uAE00"},
      {L"SERVICE", L"#HASH", L"1"},            // only ';' starts a comment
      {L"SERVICE", L"LATE", L"dflt"},          // a second section of the same name is not read
      {L"SERVICE", L"; comment", L"dflt"},
      {L"NONE", L"TYPE", L"dflt"},
  };
  // The default "dflt" marks each row whose key the reader does not find.
  for (const Row& row : rows) EXPECT_EQ(read(file, row.section, row.key, L"dflt"), row.want) << row.key;
}

TEST_F(PrivateProfile, DefaultsAndBufferLimits) {
  unsigned n = 0;
  EXPECT_EQ(read(file, L"SERVICE", L"MISSING", L"def  \t", 256, &n), L"def");  // trailing blanks go
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(read(file, L"SERVICE", L"MISSING", nullptr, 256, &n), L"");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(read(file, L"SERVICE", L"QUOTED", L"", 5, &n), L"  sp");  // cut to count - 1
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(read(L"/no/such/file.ini", L"SERVICE", L"TYPE", L"none", 256, &n), L"none");
  EXPECT_EQ(n, 4u);

  wchar_t untouched[4] = {L'#', L'#', L'#', 0};
  // A count of 0 leaves the buffer untouched and returns 0; a count of 1 leaves room only for the
  // terminator.
  EXPECT_EQ(platform::getPrivateProfileString(L"SERVICE", L"TYPE", L"", untouched, 0, file.c_str()), 0u);
  EXPECT_EQ(untouched[0], L'#');
  wchar_t one[1] = {L'#'};
  EXPECT_EQ(platform::getPrivateProfileString(L"SERVICE", L"TYPE", L"", one, 1, file.c_str()), 0u);
  EXPECT_EQ(one[0], L'\0');
  // With a null section the result is empty, not the default.
  EXPECT_EQ(read(file, nullptr, L"TYPE", L"dflt", 256, &n), L"");  // enumeration is not offered
}

TEST_F(PrivateProfile, ReadsUtf16LittleEndianFilesWithTheirMark) {
  const std::u16string text = u"[SERVICE]\r\nRES=_JP_\r\n";
  std::string bytes = "\xFF\xFE";
  // Each UTF-16 code unit is written low byte first after the FF FE mark, which makes the file
  // little-endian.
  for (char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  qztest::writeFile(dir / "wide.ini", bytes);
  EXPECT_EQ(read((dir / "wide.ini").wstring(), L"SERVICE", L"RES"), L"_JP_");
}

// The writer changes the value the reader finds (the first section's first key of the name) and
// nothing else: every other key reads as before, in the fixture with all its odd lines.
TEST_F(PrivateProfile, WriterChangesOnlyWhatTheReaderFinds) {
  // A copy of the untouched file is kept in another folder, so every other key can be compared
  // with what it read before the write.
  const std::string before = qztest::readFile(dir / "a.ini");
  qztest::TempDir original;
  qztest::writeFile(original.path() / "a.ini", before);
  const auto wide = [](const char* s) { return std::wstring(s, s + std::strlen(s)); };
  const struct {
    const char* section;
    const char* key;
  } keys[] = {{"Other", "TYPE"}, {"SERVICE", "TYPE"}, {"SERVICE", "QUOTED"}, {"SERVICE", "EMPTY"},
              {"SERVICE", "KOREAN"}, {"SERVICE", "NEW"}, {"Third", "A"}};
  for (const auto& changed : keys) {
    SCOPED_TRACE(std::string(changed.section) + " " + changed.key);
    qztest::writeFile(dir / "a.ini", before);
    std::string error;
    ASSERT_TRUE(platform::writePrivateProfileString(changed.section, changed.key, "v\xC3\xA9 1", (dir / "a.ini").string(),
                                                    &error))
        << error;
    EXPECT_EQ(read(file, wide(changed.section).c_str(), wide(changed.key).c_str()), L"v\u00E9 1");
    for (const auto& other : keys) {
      if (&other == &changed) continue;
      const std::wstring section = wide(other.section), key = wide(other.key);
      // "(none)" as the default on both sides makes a key missing from both files compare equal,
      // and a key that appeared or vanished compare unequal.
      EXPECT_EQ(read(file, section.c_str(), key.c_str(), L"(none)"),
                read((original.path() / "a.ini").wstring(), section.c_str(), key.c_str(), L"(none)"))
          << other.section << " " << other.key;
    }
  }
}

// Each row holds a line break, CR or NUL, a leading blank or quotes the reader would strip, a ']',
// '=' or leading ';', '[' or blank in a name, or an empty name; each refusal must give an error
// text, and the file must stay byte for byte the same.
TEST_F(PrivateProfile, WriterRefusesWhatCannotBeReadBack) {
  const struct {
    const char* section;
    const char* key;
    std::string value;
  } rows[] = {
      {"SERVICE", "RES", "a\nB=c"}, {"SERVICE", "RES", " padded"}, {"SERVICE", "RES", "\"quoted\""},
      {"SERVICE", "RES", std::string("nul\0x", 5)}, {"SER]VICE", "RES", "x"}, {"SERVICE", "R=S", "x"},
      {"", "RES", "x"},             {"SERVICE", "", "x"},          {"SERVICE", ";RES", "x"},
      {" SERVICE", "RES", "x"},     {"SERVICE", "[RES", "x"},      {"SERVICE", "RES", "a\rb"},
      {"SERVICE", "R\rS", "x"},
  };
  const std::string before = qztest::readFile(dir / "a.ini");
  for (const auto& row : rows) {
    std::string error;
    EXPECT_FALSE(platform::writePrivateProfileString(row.section, row.key, row.value, (dir / "a.ini").string(), &error))
        << row.section << " " << row.key << " " << row.value;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(qztest::readFile(dir / "a.ini"), before);
}

// A CR that does not end a line leaves the file's lines open to two readings (this reader ends
// lines at LF only; the game's may end one at the CR): such a file is refused as it is, wherever
// the CR stands, and never loses a byte.
TEST_F(PrivateProfile, WriterRefusesAFileWithACrThatEndsNoLine) {
  // A lone CR between lines, inside a comment or at the very end: each text is refused with an
  // error naming CR and is left as it was.
  for (const std::string& text : {std::string("[SERVICE]\r\nRES=_EN_\r[A]\r\nB=1\r\n"),
                                  std::string("[SERVICE]\r[A]\nRES=_EN_\n"), std::string("; a\rb\n[SERVICE]\nRES=x\n"),
                                  std::string("[SERVICE]\nRES=_EN_\r")}) {
    SCOPED_TRACE(text);
    std::string edited = text;
    std::string error;
    EXPECT_FALSE(platform::setPrivateProfileText(edited, "SERVICE", "RES", "_DE_", &error));
    EXPECT_NE(error.find("CR"), std::string::npos) << error;
    EXPECT_EQ(edited, text);
  }
  // CR LF line ends are no such CR.
  std::string crlf = "[SERVICE]\r\nRES=_EN_\r\n[A]\r\nB=1\r\n";
  // The edit works on the text in memory: only the value changes and the CR LF ends stay.
  ASSERT_TRUE(platform::setPrivateProfileText(crlf, "SERVICE", "RES", "_DE_", nullptr));
  EXPECT_EQ(crlf, "[SERVICE]\r\nRES=_DE_\r\n[A]\r\nB=1\r\n");
}

}  // namespace
