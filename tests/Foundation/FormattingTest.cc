/*
 * Checks the Formatting builder. A format uses %# for the next argument, %N for an argument by
 * number and %% for a literal percent sign, and the comma operator appends arguments of many
 * types. An AssertionRecorder counts the failed checks each case raises. The narrow FormattingA
 * follows the same rules, converting wide arguments to UTF-8, and builders alive at the same time
 * on one thread keep separate texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Foundation/StringFormat.h"
#include "Foundation/StringFormatA.h"
#include "tests/support/Fakes.h"

namespace {

// Each row compares only the reports raised since its own start.
TEST(Formatting, PlaceholderTable) {
  qztest::AssertionRecorder asserts;
  struct Row {
    const wchar_t* name;
    std::wstring want;
    size_t reports;
    std::function<std::wstring()> build;
  } rows[] = {
      {L"in order", L"a: 5", 0, [] { return (qz::Formatting(L"%#: %#"), L"a", 5).toString(); }},
      {L"by number", L"y x", 0, [] { return (qz::Formatting(L"%1 %0"), L"x", L"y").toString(); }},
      {L"percent", L"100%", 0, [] { return (qz::Formatting(L"100%%")).toString(); }},
      {L"two digits", L"[c]", 0, [] {
         qz::Formatting f(L"[%12]");
         // Of 13 arguments only the 13th is "c", so "%12" must read both digits to print "[c]".
         for (int i = 0; i < 13; ++i) f, std::wstring(1, static_cast<wchar_t>(L'a' + (i == 12 ? 2 : 0)));
         return f.toString();
       }},
      {L"third digit is text", L"<v>3", 0, [] {
         // Only two digits are read: "%12" takes the 13th argument and the "3" stays as text.
         qz::Formatting f(L"%123");
         for (int i = 0; i < 12; ++i) f, L"";
         f, L"<v>";
         return f.toString();
       }},
      {L"after a number", L"3,4", 0, [] { return (qz::Formatting(L"%3,%#"), 0, 1, 2, 3, 4).toString(); }},
      {L"missing argument", L"a=", 0, [] { return (qz::Formatting(L"a=%#")).toString(); }},
      {L"lone percent at end", L"abc", 1, [] { return (qz::Formatting(L"abc%")).toString(); }},
      {L"bad character after percent", L"aqb", 1, [] { return (qz::Formatting(L"a%qb")).toString(); }},
      {L"number 64 or more", L"x5", 0, [] { return (qz::Formatting(L"x%75")).toString(); }},
      {L"reuse", L"1-1", 0, [] { return (qz::Formatting(L"%0-%0"), 1).toString(); }},
      {L"narrow argument", L"\uD55C", 0, [] { return (qz::Formatting(L"%#"), "\xED\x95\x9C").toString(); }},
      {L"64-bit values", L"-9223372036854775808 18446744073709551615", 0, [] {
         return (qz::Formatting(L"%# %#"), INT64_MIN, UINT64_MAX).toString();
       }},
  };
  // For example, "%3,%#" continues with argument 4 after the numbered one, and "a%qb" drops the
  // bad pair with one report.
  for (const auto& row : rows) {
    const size_t before = asserts.count();
    EXPECT_EQ(row.build(), row.want) << row.name;
    EXPECT_EQ(asserts.count() - before, row.reports) << row.name;
  }
}

// All 64 placeholders are filled from 64 arguments, yet only the first 63 print. The 64th
// placeholder and the text after it are dropped with one report. A 65th argument raises a second
// report and is not counted.
TEST(Formatting, SixtyThreePlaceholdersAtMost) {
  qztest::AssertionRecorder asserts;
  std::wstring format;
  for (int i = 0; i < 64; ++i) format += L"%#,";
  qz::Formatting f(format.c_str());
  for (int i = 0; i < 64; ++i) f, i;
  const std::wstring text = f.toString();
  std::wstring want;
  for (int i = 0; i < 63; ++i) want += std::to_wstring(i) + L",";
  EXPECT_EQ(text, want);  // the 64th placeholder and the rest are dropped
  EXPECT_EQ(asserts.count(), 1u);

  f, 99;  // a 65th argument is dropped with a report
  EXPECT_EQ(asserts.count(), 2u);
  EXPECT_EQ(f.count(), 64);
}

// A null format gives empty text, and a null wide argument prints nothing. The two nulls raise two
// reports between them.
TEST(Formatting, NullArgumentsAndFormat) {
  qztest::AssertionRecorder asserts;
  EXPECT_EQ((qz::Formatting(nullptr), 1).toString(), L"");
  EXPECT_EQ((qz::Formatting(L"[%#][%#]"), static_cast<const wchar_t*>(nullptr), L"b").toString(), L"[b][]");
  EXPECT_EQ(asserts.count(), 2u);
}

// The inner builder must not disturb the outer builder's half-filled state; the narrow pair below
// checks the same.
TEST(Formatting, NestedBuildersOnOneThreadKeepTheirOwnText) {
  qz::Formatting outer(L"outer %# %#");
  outer, L"one";
  {
    // A second builder while the first is alive (as a failed check inside a builder makes one).
    const std::wstring inner = (qz::Formatting(L"inner %#"), 42).toString();
    EXPECT_EQ(inner, L"inner 42");
  }
  outer, L"two";
  EXPECT_EQ(outer.toString(), L"outer one two");

  qz::FormattingA a("A %# %#");
  a, "x";
  const std::string b = (qz::FormattingA("B %#"), std::string("y")).toString();
  a, L"z";
  EXPECT_EQ(a.toString(), "A x z");
  EXPECT_EQ(b, "B y");
}

// The wide argument comes out as UTF-8 bytes, and an unsigned value prints as a plain number.
TEST(FormattingA, NarrowTwin) {
  EXPECT_EQ((qz::FormattingA("%#: %#"), "a", 5).toString(), "a: 5");
  EXPECT_EQ((qz::FormattingA("%1 %0"), L"\uD55C", 7u).toString(), "7 \xED\x95\x9C");
}

}  // namespace
