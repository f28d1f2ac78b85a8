/*
 * Checks the printf-style formatters, whose conversions keep their Windows meaning. In the wide
 * form %s and %c take wide arguments and %S and %C narrow ones, and the narrow form swaps them. In
 * both, %ls and %hs fix the width, and %I64 and %I32 set the integer size. Narrow text is read and
 * written as UTF-8, numbers use the C decimal point whatever the process locale, and the buffer
 * variants return -1 on truncation yet still terminate inside the given size.
 */
#include "Platform/WideFormat.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <climits>
#include <cstdint>

namespace {

// Each case formats at once and the loop below compares. A null wide string prints "(null)", and a
// lone '%' at the end is dropped ("end %" gives "end ").
TEST(WideFormat, WideConversionsKeepWindowsMeaning) {
  struct Case {
    std::wstring got;
    std::wstring want;
  } cases[] = {
      {platform::formatWide(L"%s", L"wide"), L"wide"},
      {platform::formatWide(L"%S", "narrow"), L"narrow"},
      {platform::formatWide(L"%ls|%hs", L"a", "b"), L"a|b"},
      {platform::formatWide(L"%c%C", L'W', 'n'), L"Wn"},
      {platform::formatWide(L"%I64d", static_cast<long long>(INT64_MIN)), L"-9223372036854775808"},
      {platform::formatWide(L"%I64u", static_cast<unsigned long long>(UINT64_MAX)), L"18446744073709551615"},
      {platform::formatWide(L"%I32d/%d", -5, 7), L"-5/7"},
      {platform::formatWide(L"%5d|%-5d|%05d", 42, 42, 42), L"   42|42   |00042"},
      {platform::formatWide(L"%x %X %o", 255u, 255u, 8u), L"ff FF 10"},
      {platform::formatWide(L"%.3s|%5s|%-4s|", L"abcdef", L"ab", L"ab"), L"abc|   ab|ab  |"},
      {platform::formatWide(L"%*d|%.*s", 4, 7, 2, L"xyz"), L"   7|xy"},
      {platform::formatWide(L"%.2f %g", 3.14159, 0.5), L"3.14 0.5"},
      {platform::formatWide(L"100%%"), L"100%"},
      {platform::formatWide(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
      {platform::formatWide(L"%S", "\xED\x95\x9C"), L"\uD55C"},
      {platform::formatWide(L"%zu", static_cast<size_t>(123)), L"123"},
      {platform::formatWide(L"%lld %llu", -1LL, 2ULL), L"-1 2"},
      {platform::formatWide(L"end %"), L"end "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WideFormat, NarrowConversionsKeepWindowsMeaning) {
  // In the narrow form %S, %C and %ls take wide arguments and come out as UTF-8 bytes.
  EXPECT_EQ(platform::formatNarrow("%s|%S|%ls", "n", L"\uD55C", L"w"), "n|\xED\x95\x9C|w");
  EXPECT_EQ(platform::formatNarrow("%c%C", 'a', L'\uD55C'), "a\xED\x95\x9C");
  EXPECT_EQ(platform::formatNarrow("%I64d", static_cast<long long>(1) << 40), "1099511627776");
  EXPECT_EQ(platform::formatNarrow("[%8s]", "ab"), "[      ab]");
}

TEST(WideFormat, NumbersIgnoreTheProcessLocale) {
  // Whatever locale a GUI toolkit sets, our texts keep the C decimal point.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // The name is copied because the text setlocale returns may be overwritten by the next setlocale
  // call.
  std::string saved = old ? old : "C";
  // Under de_DE the C library would print "1,5". The test skips where that locale is not
  // installed.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale here";
  EXPECT_EQ(platform::formatWide(L"%.1f", 1.5), L"1.5");
  // The saved LC_NUMERIC is restored even when the check above fails, because EXPECT does not
  // leave the test.
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(WideFormat, BufferIsAlwaysTerminatedAndNeverOverrun) {
  wchar_t buffer[8];
  // The '#' fill marks every slot the call did not write, so output lacking its terminator would
  // run into them.
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  // Ten characters into a buffer of 8: seven are kept plus the terminator, and -1 reports the
  // truncation. Exactly seven digits fit and return the count 7.
  EXPECT_EQ(platform::formatWideBuffer(buffer, 8, L"%s", L"0123456789"), -1);
  EXPECT_EQ(std::wstring(buffer), L"0123456");
  EXPECT_EQ(platform::formatWideBuffer(buffer, 8, L"%d", 1234567), 7);
  EXPECT_EQ(std::wstring(buffer), L"1234567");

  wchar_t untouched[2] = {L'x', L'y'};
  // With a size of 0 nothing is written, not even a terminator, and the call returns -1.
  EXPECT_EQ(platform::formatWideBuffer(untouched, 0, L"abc"), -1);
  EXPECT_EQ(untouched[0], L'x');

  char narrow[4];
  // A 4-byte narrow buffer keeps "abc" plus the terminator.
  EXPECT_EQ(platform::formatNarrowBuffer(narrow, 4, "%s", "abcdef"), -1);
  EXPECT_STREQ(narrow, "abc");
}

}  // namespace
