// The small helpers of the launcher window's start: language tables, the text splitter, the
// start-up log cleanup, the locale's country, and the version note of executables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/ExecutablePath.h"
#include "QZLauncherCEF/cefclient/browser/file_version.h"
#include "QZLauncherCEF/cefclient/browser/language_tables.h"
#include "QZLauncherCEF/cefclient/browser/window_init_util.h"
#include "tools/fixtures/TempDir.h"

namespace {

TEST(LanguageTables, BothDirections) {
  struct Row {
    int resource_type;
    int language_index;
  } forward[] = {{1, 0}, {2, 1}, {4, 2}, {9, 2}, {5, 9}, {6, 6}, {8, 3}, {11, 4}, {12, 7}, {13, 8}, {14, 5},
                 {3, 14}, {7, 14}, {15, 14}, {0, 14}, {-1, 14}, {99, 14}};
  for (const Row& row : forward) {
    EXPECT_EQ(client::resourceTypeToLanguageIndex(row.resource_type), row.language_index) << row.resource_type;
  }
  // Index 2 goes back to TW (9), not CH (4).
  Row back[] = {{1, 0}, {2, 1}, {9, 2}, {8, 3}, {11, 4}, {14, 5}, {6, 6}, {12, 7}, {13, 8}, {5, 9},
                {21, 10}, {21, 14}, {21, -1}};
  for (const Row& row : back) {
    EXPECT_EQ(client::languageIndexToResourceType(row.language_index), row.resource_type) << row.language_index;
  }
}

TEST(SplitText, Table) {
  using Pieces = std::vector<std::string>;
  struct Row {
    std::string text;
    std::string separator;
    Pieces pieces;
  } rows[] = {
      {"https://na-live", "-", {"https://na", "live"}},
      {"a--b", "-", {"a", "", "b"}},
      {"a-", "-", {"a", ""}},
      {"-a", "-", {"", "a"}},
      {"NA", "-", {"NA"}},
      {"", "-", {""}},
      {"a::b::c", "::", {"a", "b", "c"}},
      {"a:::b", "::", {"a", ":b"}},
      {"abc", "", {"abc"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(client::splitText(row.text, row.separator), row.pieces) << row.text << " / " << row.separator;
  }
}

TEST(DeleteStartupLogs, RemovesOnlyStartupLogFiles) {
  qztest::TempDir dir;
  // The folder's own path contains the mark: that must not make every file go.
  const std::filesystem::path folder = dir / "StartupLog_games" / "Log";
  std::filesystem::create_directories(folder / "StartupLog_folder");
  for (const char* name : {"StartupLog_202401011200.log", "StartupLog_x", "update.log", "console.log"}) {
    qztest::writeFile(folder / name, "x");
  }
  std::filesystem::create_symlink(dir / "elsewhere", folder / "StartupLog_link");
  client::deleteStartupLogs(folder.string() + "/");

  EXPECT_FALSE(std::filesystem::exists(folder / "StartupLog_202401011200.log"));
  EXPECT_FALSE(std::filesystem::exists(folder / "StartupLog_x"));
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "StartupLog_link"));
  EXPECT_TRUE(std::filesystem::exists(folder / "update.log"));
  EXPECT_TRUE(std::filesystem::exists(folder / "console.log"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "StartupLog_folder"));
  client::deleteStartupLogs((dir / "missing").string() + "/");  // nothing to do, no failure
}

TEST(UserCountryCode, FromTheLocale) {
  struct Row {
    const char* locale;
    const char* country;
  } rows[] = {{"es_ES.UTF-8", "ES"}, {"de_AT.UTF-8@euro", "AT"}, {"en_us", "US"}, {"fr_CA", "CA"},
              {"C.UTF-8", ""},        {"POSIX", ""},               {"", ""}};
  for (const Row& row : rows) EXPECT_EQ(client::CountryOfLocaleName(row.locale), row.country) << row.locale;

  ::setenv("LC_ALL", "", 1);
  ::setenv("LANG", "pt_BR.UTF-8", 1);
  EXPECT_EQ(client::getUserCountryCodeA(), "BR");
  ::setenv("LC_ALL", "ko_KR.UTF-8", 1);
  EXPECT_EQ(client::getUserCountryCode(), L"KR");
}

class FileVersion : public ::testing::Test {
 protected:
  // A copy of this test program (which carries the launcher's version note).
  std::filesystem::path CopyOfSelf(const std::string& name) {
    const std::filesystem::path copy = dir / name;
    std::filesystem::copy_file(platform::getExecutablePath(), copy);
    return copy;
  }
  qztest::TempDir dir;
};

TEST_F(FileVersion, ReadsTheEmbeddedNote) {
  std::string text = "unchanged";
  EXPECT_EQ(client::getFileVersionText(platform::getExecutablePath().string(), text), client::kFileVersionOk);
  EXPECT_EQ(text, client::GetLauncherVersionText());
  EXPECT_EQ(text, "1.0.0.0");
}

TEST_F(FileVersion, FilesWithoutTheNote) {
  qztest::writeFile(dir / "text", "not an executable");
  qztest::writeFile(dir / "short", "\x7f" "EL");
  struct Row {
    std::string path;
    int result;
  } rows[] = {
      {"/bin/sh", client::kFileVersionMissing},  // an executable without our note
      {(dir / "text").string(), client::kFileVersionMissing},
      {(dir / "short").string(), client::kFileVersionMissing},
      {(dir / "missing").string(), client::kFileVersionMissing},
  };
  for (const Row& row : rows) {
    std::string text = "unchanged";
    EXPECT_EQ(client::getFileVersionText(row.path, text), row.result) << row.path;
    EXPECT_EQ(text, "unchanged") << row.path;
  }
}

TEST_F(FileVersion, DamagedFiles) {
  // Cut before the section table: the headers promise more than the file holds.
  const std::filesystem::path cut = CopyOfSelf("cut");
  std::filesystem::resize_file(cut, 4096);
  std::string text = "unchanged";
  EXPECT_EQ(client::getFileVersionText(cut.string(), text), client::kFileVersionReadFailed);

  // A version note whose block has the wrong size.
  const std::filesystem::path bad = CopyOfSelf("bad");
  std::string bytes = qztest::readFile(bad);
  const std::string name("QZLauncher\0", 11);
  // The first name after a note header (name size 11, block size 8, type 1): the note section
  // comes before the program's data, which holds this test's own copies of these bytes.
  const std::string header("\x0b\0\0\0\x08\0\0\0\x01\0\0\0", 12);
  size_t at = std::string::npos;
  for (size_t from = 0; (from = bytes.find(name, from)) != std::string::npos; ++from) {
    if (from >= 12 && bytes.compare(from - 12, 12, header) == 0) {
      at = from;
      break;
    }
  }
  ASSERT_NE(at, std::string::npos) << "the version note was not found";
  bytes[at - 8] = 4;
  qztest::writeFile(bad, bytes);
  EXPECT_EQ(client::getFileVersionText(bad.string(), text), client::kFileVersionBadBlock);
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
