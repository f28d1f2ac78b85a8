/*
 * Checks the plain functions under encoded settings and QA overrides: base64 decoding, the
 * settings-blob decoder with its alphabet and key checks, and the name/value parser for QA
 * override text. Blob inputs come from the test encoder and the shared test alphabet, so each
 * decode is checked against a known encoding.
 */
#include <gtest/gtest.h>

#include <climits>

#include "QZLauncherCEF/environment/QaOverrides.h"
#include "QZLauncherCEF/environment/SettingsBlobDecoder.h"
#include "tests/environment/EnvironmentTestUtil.h"

namespace {

TEST(Base64, DecodesAndStopsAtPaddingOrForeignCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWE", "Ma"},          // last group of 3: 2 bytes
      {"TQ", "M"},            // last group of 2: 1 byte
      {"T", ""},              // a lone character yields nothing
      {"TWFu=TWFu", "Man"},   // stops at '='
      {"TWFu\nTWFu", "Man"},  // and at anything outside the alphabet
      {"+/+/", "\xFB\xFF\xBF"},
  };
  // Groups of four give three bytes, a trailing group of three or two gives two or one byte, and
  // decoding stops at the first character it cannot use.
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.in), c.out) << c.in;
}

TEST(SettingsBlob, RoundTripAndRejections) {
  const std::string& alphabet = envtest::kTestAlphabet;
  ASSERT_TRUE(isValidSettingsAlphabet(alphabet));
  const std::string ini = "[CONFIG]\nTITLE=\xC3\xA9t\xC3\xA9\n";
  const std::string data = envtest::encodeSettingsBlob(alphabet, "k3Y Zz09", ini);
  // The first eight characters are the key; the rest must differ from plain base64 of the text, so
  // the substitution step really runs.
  EXPECT_NE(data.substr(8), envtest::encodeBase64(ini)) << "the text is really substituted";
  EXPECT_EQ(settingsBlobDecoder(alphabet, data), ini);

  EXPECT_EQ(settingsBlobDecoder(alphabet, ""), std::nullopt);
  EXPECT_EQ(settingsBlobDecoder(alphabet, "k3Y Zz09"), std::nullopt);
  EXPECT_EQ(settingsBlobDecoder(alphabet, "k3Y-Zz09" + data.substr(8)), std::nullopt) << "key outside the alphabet";
  EXPECT_EQ(settingsBlobDecoder("", data), std::nullopt);
  // Drops the first letter and appends the second, so the length stays the same but one letter
  // appears twice.
  EXPECT_EQ(settingsBlobDecoder(alphabet.substr(1) + alphabet[1], data), std::nullopt) << "duplicate letter";

  // The key is cycled to the requested length; an empty key gives an empty result.
  EXPECT_EQ(repeatKey("abc", 7), "abcabca");
  EXPECT_EQ(repeatKey("", 7), "");
  EXPECT_EQ(alphabetIndex(alphabet, ' '), static_cast<int>(alphabet.find(' ')));
  EXPECT_EQ(alphabetIndex(alphabet, '+'), -1);
}

TEST(QaOverrides, ReadsPairsTheWayThePatternDoes) {
  const auto map = parseQaOverrides(
      L"ignoreRunningGame = 1\r\n"
      L"  downloadVersionControl   =   -42\n"
      L"ignoreRunningGame = 2\n"
      L"noValue =\n"
      L"big = 99999999999\n");
  // A repeated name keeps its first value, and blanks and CR around the parts are ignored.
  EXPECT_EQ(map.at(L"ignoreRunningGame"), 1);
  EXPECT_EQ(map.at(L"downloadVersionControl"), -42);
  EXPECT_EQ(map.at(L"noValue"), 0);
  EXPECT_EQ(map.at(L"big"), INT_MAX) << "out-of-range numbers are clamped";

  const auto longName = parseQaOverrides(std::wstring(130, L'n') + L" = 5");
  EXPECT_EQ(longName.count(std::wstring(127, L'n')), 1u);
  // The 130-character name is read as 127 characters, then "nnn", the remaining three, which gets
  // the value 5.
  EXPECT_EQ(longName.at(L"nnn"), 5);
  EXPECT_TRUE(parseQaOverrides(L"").empty());
}

}  // namespace
