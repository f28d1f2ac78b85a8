/*
 * Tests CheckedRelativePath, which accepts only relative paths made of plain name pieces, returns
 * them with forward slashes and joins them under a base folder. The table shows both separators
 * are accepted. Absolute, UNC, drive or stream forms are refused, as are . or .. pieces, empty
 * pieces, NUL or control bytes, invalid UTF-8 and excessive length.
 */
#include "Platform/CheckedPath.h"

#include <gtest/gtest.h>

namespace {

using platform::CheckedRelativePath;

struct PathCase {
  const char* name;
  std::string text;
  std::optional<std::string> expected;  // nothing: refused
};

TEST(CheckedRelativePath, ParseTable) {
  const PathCase cases[] = {
      {"plain file", "a.txt", "a.txt"},
      {"nested", "Data/Sub/file.bin", "Data/Sub/file.bin"},
      {"backslashes normalised", "Data\\Sub\\file.bin", "Data/Sub/file.bin"},
      {"mixed separators", "Data\\Sub/file.bin", "Data/Sub/file.bin"},
      {"dots inside names", "a..b/.hidden/x.", "a..b/.hidden/x."},
      {"utf8 name", "\xED\x95\x9C/\xEA\xB8\x80.txt", "\xED\x95\x9C/\xEA\xB8\x80.txt"},
      {"empty", "", std::nullopt},
      {"absolute", "/etc/passwd", std::nullopt},
      {"absolute backslash", "\\Windows\\x", std::nullopt},
      {"unc", "\\\\server\\share", std::nullopt},
      {"drive letter", "C:\\Games\\x", std::nullopt},
      {"drive relative", "C:x", std::nullopt},
      {"stream name", "file.txt:stream", std::nullopt},
      {"parent", "..", std::nullopt},
      {"parent first", "../x", std::nullopt},
      {"parent inside", "a/../../x", std::nullopt},
      {"parent backslash", "a\\..\\..\\x", std::nullopt},
      {"parent last", "a/..", std::nullopt},
      {"dot piece", "./a", std::nullopt},
      {"dot inside", "a/./b", std::nullopt},
      {"empty piece", "a//b", std::nullopt},
      {"trailing separator", "a/", std::nullopt},
      {"nul inside", std::string("a\0b", 3), std::nullopt},
      {"control character", "a\nb", std::nullopt},
      {"invalid utf8", "a\xFF", std::nullopt},
      {"overlong", std::string(5000, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = CheckedRelativePath::parse(c.text);
    // ASSERT ends the test at the first mismatched row, before a refused result could be
    // dereferenced.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->str(), *c.expected) << c.name;
    }
  }
}

TEST(CheckedRelativePath, WideInput) {
  // parseWide applies the same rules after conversion, including backslash normalisation.
  EXPECT_EQ(CheckedRelativePath::parseWide(L"Qzz\\qzd00000.meta")->str(), "Qzz/qzd00000.meta");
  EXPECT_FALSE(CheckedRelativePath::parseWide(L"..\\x"));
  // A lone surrogate cannot be carried over faithfully and is refused.
  EXPECT_FALSE(CheckedRelativePath::parseWide(std::wstring(1, static_cast<wchar_t>(0xD800))));
}

TEST(CheckedRelativePath, UnderBaseStaysInside) {
  const auto p = CheckedRelativePath::parse("Data\\file.bin");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->under("/games/sm"), std::filesystem::path("/games/sm/Data/file.bin"));
  // An empty base gives the relative path unchanged.
  EXPECT_EQ(p->under(""), std::filesystem::path("Data/file.bin"));
  const auto joined = p->under("/games/sm").lexically_normal();
  // After normalising, the first piece relative to the base is Data, so the join stayed inside the
  // base.
  EXPECT_EQ(joined.lexically_relative("/games/sm").begin()->string(), "Data");
}

}  // namespace
