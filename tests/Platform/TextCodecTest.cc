/*
 * Tests conversions between UTF-8, wide strings and UTF-16. Broken input becomes U+FFFD and
 * conversion goes on, and valid text survives a round trip. A surrogate pair held in wide
 * characters joins into one character, while lone surrogates and values above U+10FFFF become
 * U+FFFD.
 */
#include "Platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

// Each broken sequence gives one U+FFFD and the next byte is read afresh: "\xE4" needs two
// continuation bytes, "A" is none, so the result is U+FFFD then A.
TEST(TextCodec, Utf8ToWideTable) {
  const Utf8Case cases[] = {
      {"empty", "", L""},
      {"ascii", "patch_temp/ssvi", L"patch_temp/ssvi"},
      {"korean", "\xED\x95\x9C\xEA\xB8\x80 \xED\x8C\xA8\xEC\xB9\x98", L"\uD55C\uAE00 \uD328\uCE58"},
      {"four byte", "\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"lone continuation", "a\x80" "b", L"a\uFFFDb"},
      {"cut sequence at end", "a\xED\x95", L"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD"},
      {"invalid lead byte", "\xFF" "x", L"\uFFFDx"},
      {"broken sequence resumes", "\xE4" "A", L"\uFFFDA"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::utf8ToWide(c.utf8), c.wide) << c.name;
}

TEST(TextCodec, RoundTripsValidText) {
  const std::string texts[] = {"", "abc", "\xED\x95\x9C\xEA\xB8\x80", "\xF0\x9F\x98\x80 x", "caf\xC3\xA9"};
  for (const auto& t : texts) {
    EXPECT_EQ(platform::wideToUtf8(platform::utf8ToWide(t)), t);
    EXPECT_TRUE(platform::isValidUtf8(t));
  }
  EXPECT_FALSE(platform::isValidUtf8("a\x80"));
  // Only broken bytes fail; a U+FFFD really in the text counts as valid.
  EXPECT_TRUE(platform::isValidUtf8("\xEF\xBF\xBD"));  // a real U+FFFD is valid
}

TEST(TextCodec, WideSurrogatesAndInvalidCodePoints) {
  // A UTF-16 pair kept in two wchar_t becomes one character; a lone one becomes U+FFFD.
  std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(platform::wideToUtf8(pair), "\xF0\x9F\x98\x80");
  EXPECT_EQ(platform::wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

TEST(TextCodec, Utf16CodeUnits) {
  EXPECT_EQ(platform::wideToUtf16(L"A\uD55C"), std::u16string(u"A\uD55C"));
  const std::wstring emoji(1, static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(platform::wideToUtf16(emoji), std::u16string(u"\U0001F600"));
  EXPECT_EQ(platform::utf16ToWide(u"\U0001F600"), emoji);
  EXPECT_EQ(platform::utf16ToWide(std::u16string(1, u'\xDC00')), L"\uFFFD");
}

}  // namespace
