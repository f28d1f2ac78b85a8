// The page actions' text helpers: hexadecimal bytes (the Steam ticket) with their cap, splitting at
// one character, and the language code of a "Resource.ini" text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/launcher_text.h"

namespace {

using Strings = std::vector<std::string>;

TEST(LauncherText, HexEncodeBytesInLowerCaseUpTo1023Bytes) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x7e};
  EXPECT_EQ(client::HexEncodeBytes(sizeof bytes, bytes), "000fa0ff7e");
  EXPECT_EQ(client::HexEncodeBytes(0, bytes), "");
  EXPECT_EQ(client::HexEncodeBytes(4, nullptr), "");
  const std::vector<unsigned char> ticket(2000, 0xab);
  const std::string text = client::HexEncodeBytes(ticket.size(), ticket.data());
  EXPECT_EQ(text.size(), 2046u);
  EXPECT_EQ(text.find_first_not_of("ab"), std::string::npos);
}

TEST(LauncherText, SplitByChar) {
  EXPECT_EQ(client::splitByChar("a|b||c|", '|'), (Strings{"a", "b", "", "c", ""}));
  EXPECT_EQ(client::splitByChar("abc", '|'), (Strings{"abc"}));
  EXPECT_EQ(client::splitByChar("", '|'), (Strings{""}));
}

TEST(LauncherText, ResourceLanguageOfText) {
  struct Row {
    std::string text;
    std::string code;
  } rows[] = {
      {"[SERVICE]\nRES = _EN_", "EN"},
      {"[SERVICE]\nRES = _FPS_\n", "FPS"},
      {"[SERVICE]\r\nRES = _TW_\r\n", "TW"},
      {"[SERVICE]", ""},                 // one line
      {"", ""},
      {"[SERVICE]\n", "KR"},             // an empty second line
      {"[SERVICE]\nRES=_", "KR"},        // shorter than 6
      {"[SERVICE]\nRES = EN", "KR"},     // no '_'
      {"[SERVICE]\nRES = _E_", "KR"},    // a piece shorter than 2
      {"[SERVICE]\nRES = _DE", "DE"},    // no closing '_'
      {std::string("[SERVICE]\nRES = _JP_\0x", 22), "JP"},
      {std::string("[SERVICE]\0\nRES = _JP_", 21), ""},  // the text ends at the zero byte
      // Only the first 255 bytes count: the second line starts beyond them.
      {"[SERVICE]" + std::string(250, ' ') + "\nRES = _DE_", ""},
      {"[SERVICE]" + std::string(235, ' ') + "\nRES = _DE_", "DE"},
  };
  for (const Row& row : rows) EXPECT_EQ(client::ResourceLanguageOfText(row.text), row.code) << row.text;
}

}  // namespace
