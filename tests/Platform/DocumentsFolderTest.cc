#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Platform/DocumentsFolder.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(DocumentsFolder, ParsesTheUserDirsFile) {
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/u/Docs"},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"/abs/docs/\"\r\n",
       "/abs/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", ""},
      {"XDG_DOCUMENTS_DIRX=\"/x\"\n", ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::parseUserDirsDocuments(row.text, "/home/u"), row.want) << row.text;
  EXPECT_EQ(platform::parseUserDirsDocuments("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", ""), "");
}

// Each test runs in its own process, so changing the environment here touches no other test.
TEST(DocumentsFolder, TakesTheEnvironmentVariableFirstAndCreatesTheFolder) {
  qztest::TempDir dir;
  const std::string docs = (dir / "xdg/docs").string();
  setenv("XDG_DOCUMENTS_DIR", (docs + "/").c_str(), 1);
  setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(platform::getDocumentsFolder(), docs);
  EXPECT_TRUE(fs::is_directory(docs));
}

TEST(DocumentsFolder, ThenTheUserDirsFileThenHomeDocuments) {
  qztest::TempDir dir;
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(platform::getDocumentsFolder(), (dir / "Documents").string());
  EXPECT_TRUE(fs::is_directory(dir / "Documents"));

  qztest::writeFile(dir / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mine\"\n");
  EXPECT_EQ(platform::getDocumentsFolder(), (dir / "Mine").string());
  EXPECT_TRUE(fs::is_directory(dir / "Mine"));

  qztest::writeFile(dir / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromConfigHome\"\n");
  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  EXPECT_EQ(platform::getDocumentsFolder(), (dir / "FromConfigHome").string());

  // A NUL in the entry would cut the path short ("$HOME/Mine" here): refused, as a missing entry.
  using namespace std::string_literals;
  qztest::writeFile(dir / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mine\0/../../elsewhere\"\n"s);
  EXPECT_EQ(platform::getDocumentsFolder(), (dir / "Documents").string());
  EXPECT_EQ(platform::parseUserDirsDocuments("XDG_DOCUMENTS_DIR=\"/abs/do\0cs\"\n"s, "/home/u"), "");
}

}  // namespace
