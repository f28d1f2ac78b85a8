/*
 * Tests the Foundation string helpers: printf-style formatting into strings and fixed buffers, and
 * conversion between the locale's narrow encoding (UTF-8 in these cases) and UTF-16. They also
 * cover in-place replacement and lower-casing, system error text and the fixed-capacity
 * StaticString types. Recorders from Fakes capture assertion reports and log records so each test
 * can check which failures assert and which only log.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Foundation/StaticStringA.h"
#include "Foundation/StaticStringW.h"
#include "Foundation/StringUtil.h"
#include "tests/support/Fakes.h"

namespace {

TEST(StringUtil, PrintfStyleFunctions) {
  EXPECT_EQ(qz::formatStringA("%s=%d", "a", 1), "a=1");
  // In the wide formatter %s takes a wide string, %S a narrow one and %I64d a 64-bit value: 1 <<
  // 33 is 8589934592.
  EXPECT_EQ(qz::formatStringW(L"%s/%S/%I64d", L"w", "n", static_cast<long long>(1) << 33), L"w/n/8589934592");
  std::wstring out = L"old";
  // formatStringTo replaces the old content rather than appending to it.
  qz::formatStringTo(out, L"%d%%", 50);
  EXPECT_EQ(out, L"50%");
  const std::wstring longText(2000, L'x');
  EXPECT_EQ(qz::formatStringW(L"%s", longText.c_str()), longText);  // beyond 512 characters
}

// formatBufferW returns the character count when the text fits with its terminator and -1 when it
// cut it. The last slot is always terminated and the fitting prefix is kept, so count 3 keeps ab;
// count 0 writes nothing.
TEST(StringUtil, FormatBufferCutsAndTerminates) {
  struct Row {
    unsigned count;
    const wchar_t* arg;
    std::wstring want;
    int result;
  } rows[] = {
      {1, L"abc", L"", -1},
      {4, L"abc", L"abc", 3},
      {3, L"abc", L"ab", -1},
      {12, L"\uD55C\uAE00", L"\uD55C\uAE00", 2},
  };
  for (const auto& row : rows) {
    std::wstring buffer(row.count, L'#');
    EXPECT_EQ(qz::formatBufferW(buffer.data(), row.count, L"%s", row.arg), row.result);
    EXPECT_EQ(buffer[row.count - 1], L'\0');
    EXPECT_EQ(std::wstring(buffer.c_str()), row.want);
  }
  wchar_t never = L'z';
  qz::formatBufferW(&never, 0, L"abc");
  EXPECT_EQ(never, L'z');
}

TEST(StringUtil, ConversionsTable) {
  qztest::AssertionRecorder asserts;
  qztest::LogRecorder logs;
  EXPECT_EQ(qz::convertLocaleToUtf16("\xED\x95\x9C\xEA\xB8\x80"), L"\uD55C\uAE00");
  // An invalid byte becomes U+FFFD instead of failing the conversion.
  EXPECT_EQ(qz::convertLocaleToUtf16(std::string("bad\xFF")), L"bad\uFFFD");
  EXPECT_EQ(qz::convertUtf16ToLocale(L"\uD55C"), "\xED\x95\x9C");
  EXPECT_EQ(qz::convertUtf16ToLocale(std::wstring(L"plain")), "plain");
  // Null input returns an empty string and logs instead of asserting; these two calls make the two
  // log records.
  EXPECT_EQ(qz::convertLocaleToUtf16(static_cast<const char*>(nullptr)), L"");
  EXPECT_EQ(qz::convertUtf16ToLocale(static_cast<const wchar_t*>(nullptr)), "");
  ASSERT_EQ(logs.records().size(), 2u);
  EXPECT_EQ(logs.records()[0].message, L"inputText == nullptr 확인 필요.");
  EXPECT_EQ(asserts.count(), 0u);

  wchar_t wide[3];
  // The array form needs room for the terminator: two characters fit in 3 slots and three do not.
  // The failure asserts and still leaves the buffer terminated.
  EXPECT_TRUE(qz::convertLocaleToUtf16("\xED\x95\x9C" "a", wide, 3));
  EXPECT_EQ(std::wstring(wide), L"\uD55Ca");
  EXPECT_FALSE(qz::convertLocaleToUtf16("abc", wide, 3));
  EXPECT_EQ(wide[2], L'\0');
  ASSERT_EQ(asserts.count(), 1u);
  EXPECT_NE(asserts.reports()[0].message.find("convertLocaleToUtf16 error["), std::string::npos);

  char narrow[4];
  EXPECT_TRUE(qz::convertUtf16ToLocale(L"\uD55C", narrow, 4));  // three bytes and the terminator
  EXPECT_STREQ(narrow, "\xED\x95\x9C");
  EXPECT_FALSE(qz::convertUtf16ToLocale(L"\uD55C\uAE00", narrow, 4));
  EXPECT_EQ(narrow[3], '\0');
}

TEST(StringUtil, ReplaceAndLower) {
  std::string aaa = "aaa";
  // The search resumes after the inserted text, so aaa becomes six a's instead of looping forever
  // on the a inside aa.
  EXPECT_TRUE(qz::replaceAll(aaa, "a", "aa"));
  EXPECT_EQ(aaa, "aaaaaa");
  std::string none = "xyz";
  EXPECT_FALSE(qz::replaceAll(none, "q", "r"));
  // An empty pattern is refused and returns false.
  EXPECT_FALSE(qz::replaceAll(none, "", "r"));
  std::string lines = "a\nb\n";
  EXPECT_TRUE(qz::replaceAll(lines, "\n", "\r\n"));
  EXPECT_EQ(lines, "a\r\nb\r\n");

  wchar_t path[] = L"a\\b\\c";
  // The result is the string length, not the number of replacements: 5 here and 3 for x/y.
  EXPECT_EQ(qz::replaceChar(path, L'\\', L'/'), 5u);
  EXPECT_EQ(std::wstring(path), L"a/b/c");
  std::wstring w = L"x/y";
  EXPECT_EQ(qz::replaceChar(w, L'/', L'\\'), 3u);
  EXPECT_EQ(w, L"x\\y");
  std::string n = "a/b";
  qz::replaceChar(n, '/', '\\');
  EXPECT_EQ(n, "a\\b");

  wchar_t upper[] = L"Patch_TEMP\uD55C";
  qz::toLowerW(upper);
  EXPECT_EQ(std::wstring(upper), L"patch_temp\uD55C");
  std::string mixed = "AbC\xC3\x89";  // the UTF-8 sequence stays intact
  qz::toLowerA(mixed);
  EXPECT_EQ(mixed, "abc\xC3\x89");
}

TEST(StringUtil, SystemErrorMessage) {
  EXPECT_EQ(qz::getSystemErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(qz::getSystemErrorMessage(987654), "Unknown Error");
}

TEST(StaticString, CapacityRules) {
  qztest::AssertionRecorder asserts;
  qz::StaticStringW<4> fits(L"abcd");
  EXPECT_EQ(std::wstring(fits.c_str()), L"abcd");
  EXPECT_EQ(asserts.count(), 0u);

  // Too-long input is cut to capacity and asserts with a message quoting the input and the
  // capacity.
  qz::StaticStringW<4> cut(L"abcdef");
  EXPECT_EQ(std::wstring(cut.c_str()), L"abcd");
  ASSERT_EQ(asserts.count(), 1u);
  EXPECT_EQ(asserts.reports()[0].message, "String(abcdef) is empty or too big.(4).");
  EXPECT_EQ(asserts.reports()[0].owner, "각개발자");

  qz::StaticStringW<4> null(static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(null.empty());

  qz::StaticStringW<64> fromNarrow;
  fromNarrow.set("\xED\x95\x9C");
  EXPECT_EQ(std::wstring(fromNarrow.c_str()), L"\uD55C");

  qz::StaticStringW<4> withLength;
  withLength.set(L"abcdef", 2);
  EXPECT_EQ(std::wstring(withLength.c_str()), L"ab");
  asserts.clear();
  withLength.set(L"abcdef", 6);
  EXPECT_EQ(std::wstring(withLength.c_str()), L"abcd");
  ASSERT_EQ(asserts.count(), 1u);
  EXPECT_FALSE(asserts.reports()[0].ignorable);

  // Capacity excludes the terminator, as StaticStringW<4> holding abcd without a report shows, so
  // three characters are kept here.
  qz::StaticStringA<3> narrow("abcd");
  EXPECT_STREQ(narrow.c_str(), "abc");
}

}  // namespace
