/*
 * Tests the QZCast text conversions: trimming, range clamping and the success flag of castToInt32,
 * castToUInt32, castToFloat and castToBool, the assertion each failed numeric conversion raises,
 * and castToString's buffer-size checks.
 */
#include "Foundation/QZCast.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/support/Fakes.h"

namespace {

TEST(QZCast, Int32Table) {
  qztest::AssertionRecorder asserts;
  struct Row {
    const wchar_t* text;
    int want;
    bool ok;
  } rows[] = {
      {L"  42 ", 42, true},        {L"42x", 42, false},        {L"", 0, false},
      {L"   ", 0, false},          {L"-17", -17, true},        {L"2147483647", INT_MAX, true},
      {L"2147483648", INT_MAX, false}, {L"3000000000", INT_MAX, false}, {L"-2147483648", INT_MIN, true},
      {L"-2147483649", INT_MIN, false}, {L"99999999999999999999999", INT_MAX, false},
      {L"abc", 0, false},          {L"\t7\n", 7, true},         {L"+5", 5, true},
  };
  // Rows show that whitespace on both ends is trimmed, trailing junk keeps the parsed prefix but
  // fails, overflow clamps to INT_MAX or INT_MIN, and empty or blank text gives 0 rather than the
  // default.
  for (const auto& row : rows) {
    // The flag starts opposite to the expected result, so each row proves the call wrote it.
    bool ok = !row.ok;
    EXPECT_EQ(qz::castToInt32(row.text, -99, &ok), row.want) << testing::PrintToString(std::wstring(row.text));
    EXPECT_EQ(ok, row.ok) << testing::PrintToString(std::wstring(row.text));
  }
  bool ok = true;
  // Only a null text returns the default value.
  EXPECT_EQ(qz::castToInt32(nullptr, -99, &ok), -99);
  EXPECT_FALSE(ok);
  EXPECT_EQ(qz::castToInt32(L"1", 0, nullptr), 1);  // isCasted may be null
}

TEST(QZCast, FailureReportsNameTheTarget) {
  qztest::AssertionRecorder asserts;
  qz::castToInt32(L"x1", 0);
  qz::castToUInt32(L"x2", 0);
  qz::castToFloat(L"x3", 0);
  qz::castToBool(L"x4", false);  // never reports
  const auto reports = asserts.reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].message, "QZCast 변환 실패(x1 -> Int32) 데이터 확인 필요");
  EXPECT_EQ(reports[1].message, "QZCast 변환 실패(x2 -> UInt32) 데이터 확인 필요");
  EXPECT_EQ(reports[2].message, "QZCast 변환 실패(x3 -> float) 데이터 확인 필요");
  // The reported expression is the flag's name.
  EXPECT_EQ(reports[0].expression, "isCasted");
}

TEST(QZCast, TrimmedTextLongerThan63Fails) {
  qztest::AssertionRecorder asserts;
  std::wstring digits(63, L'0');
  digits.back() = L'7';
  bool ok = false;
  // 63 characters after trimming still convert; one more makes the call fail with 0.
  EXPECT_EQ(qz::castToInt32(digits.c_str(), 0, &ok), 7);
  EXPECT_TRUE(ok);
  const std::wstring longer = L"0" + digits;
  EXPECT_EQ(qz::castToInt32(longer.c_str(), 0, &ok), 0);
  EXPECT_FALSE(ok);
}

TEST(QZCast, UInt32FloatAndBool) {
  qztest::AssertionRecorder asserts;
  bool ok = false;
  EXPECT_EQ(qz::castToUInt32(L"4294967295", 0, &ok), 4294967295u);
  EXPECT_TRUE(ok);
  // Overflow clamps to UINT_MAX and clears the flag.
  EXPECT_EQ(qz::castToUInt32(L"4294967296", 0, &ok), UINT_MAX);
  EXPECT_FALSE(ok);
  EXPECT_EQ(qz::castToUInt32(L"-1", 0, &ok), 4294967295u);  // 32-bit strtoul wraps
  EXPECT_TRUE(ok);
  // Empty text gives 0, not the default 3.
  EXPECT_EQ(qz::castToUInt32(L"", 3, &ok), 0u);
  EXPECT_FALSE(ok);

  EXPECT_FLOAT_EQ(qz::castToFloat(L" 1.5 ", 0, &ok), 1.5f);
  EXPECT_TRUE(ok);
  // An out-of-range float becomes infinity and fails.
  EXPECT_TRUE(std::isinf(qz::castToFloat(L"1e999", 0, &ok)));
  EXPECT_FALSE(ok);
  // Trailing text keeps the parsed value 2.5 but fails.
  EXPECT_FLOAT_EQ(qz::castToFloat(L"2.5kg", 0, &ok), 2.5f);
  EXPECT_FALSE(ok);

  // Any non-zero number reads as true.
  EXPECT_TRUE(qz::castToBool(L"3", false, &ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(qz::castToBool(L"0", true, &ok));
  // A null text returns the default and clears the flag.
  EXPECT_TRUE(qz::castToBool(nullptr, true, &ok));
  EXPECT_FALSE(ok);
}

TEST(QZCast, ToString) {
  qztest::AssertionRecorder asserts;
  char small[3];
  // 12345 needs six characters with its terminator, so buffers of 3 and 5 fail.
  EXPECT_FALSE(qz::castToString(small, 3, 12345LL));
  char exact[5];
  EXPECT_FALSE(qz::castToString(exact, 5, 12345LL));  // no room for the terminator
  char big[100];
  EXPECT_TRUE(qz::castToString(big, 100, 12345LL));
  EXPECT_STREQ(big, "12345");
  wchar_t wide[100];
  EXPECT_TRUE(qz::castToString(wide, 100, 18446744073709551615ULL));
  EXPECT_EQ(std::wstring(wide), L"18446744073709551615");
  EXPECT_FALSE(qz::castToString(static_cast<char*>(nullptr), 10, 1LL));
  // The three failures, two small buffers and the null one, each raised one report.
  EXPECT_EQ(asserts.count(), 3u);
  EXPECT_EQ(asserts.reports()[0].message, "QZCast 변환 실패(12345 -> string) 데이터 확인 필요");
}

}  // namespace
