/*
 * Tests how game folders are derived: the base folder as the parent of the current directory, the
 * 22-slot folder table built from a base, a Documents folder and service flags, and the
 * process-wide getters that compute the table from the real current directory, service.ini and the
 * environment. The fixture writes service.ini, points HOME and XDG_DOCUMENTS_DIR into a temporary
 * directory and enters the game's bin folder before the getters are called.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Foundation/QZGamePath.h"
#include "Foundation/QZGameServiceType.h"
#include "tests/support/Fakes.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(GamePath, BaseFolderIsTheParentOfTheCurrentDirectory) {
  struct Row {
    const char* cwd;
    const char* want;
  } rows[] = {
      {"/games/smw/bin", "/games/smw"},
      {"/Games/Stone Marrow/Bin", "/Games/Stone Marrow"},  // case is kept
      {"/games", ""},                                      // the root
      {"/", ""},
      {"C:\\Games\\Game\\bin", "C:/Games/Game"},
      {"nofolder", "nofolder"},
  };
  // The last path component is dropped and backslashes become slashes; a folder directly below the
  // root gives the empty text, and a path with no separator is kept whole.
  for (const Row& row : rows) EXPECT_EQ(qz::computeBaseFolder(row.cwd), row.want) << row.cwd;
}

TEST(GamePath, TableRows) {
  // Empty flags give the default folder names.
  const qz::GameFolderTable t = qz::buildGameFolderTable(L"/g", L"/home/u/Documents", {});
  const wchar_t* want[qz::kGameFolderSlotCount] = {
      L"/g/bin/",
      L"/g/bin64/",
      L"/g/bin/",
      L"/g/Log/",
      L"/g/GameServerData/",
      L"/g/GameCommonData/",
      L"/g",
      L"/g/GameCommonDataUnpack/DataSheet/",
      L"/g/Sound/",
      L"/home/u/Documents/Stone Marrow/",
      L"/g/PreStringTable/",
      L"/g/StringTable/",
      L"/g/UI_Data/",
      L"/g/UI_Data/Script",
      L"/home/u/Documents/Stone Marrow/Temp/",
      L"/g/ads/",
      L"/g/StringTable//TranslationData/",  // two slashes in a row, as the names join
      L"/g/UI_Texture/GuildMark/",
      L"/g/Replay/",
      L"/qzlogs/smw/MonitoringLog/",
      L"/qzlogs/smw/Convert/",
      L"/g/UI_Texture/",
  };
  // Slots 19 and 20 are built from the drive log folder, not the base; slot 6 is the base itself
  // without a trailing slash.
  for (unsigned slot = 0; slot < qz::kGameFolderSlotCount; ++slot) EXPECT_EQ(t[slot], want[slot]) << slot;
}

TEST(GamePath, TableVariantsAndEdges) {
  qz::GameFolderFlags reboot;
  reboot.rebootCharacter = true;
  // The reboot flag changes only the translation folder name in slot 16.
  EXPECT_EQ(qz::buildGameFolderTable(L"/g", L"/d", reboot)[16], L"/g/StringTable//TranslationData_Reboot/");
  qz::GameFolderFlags gt;
  gt.gtService = true;
  // The Documents text already ends in a slash, yet the results below have a single one.
  const qz::GameFolderTable lab = qz::buildGameFolderTable(L"/g", L"/d/", gt);
  EXPECT_EQ(lab[9], L"/d/Stone Marrow Lab/");
  EXPECT_EQ(lab[14], L"/d/Stone Marrow Lab/Temp/");
  // A current directory one level below the root: the base is the root.
  const qz::GameFolderTable root = qz::buildGameFolderTable(L"", L"/d", {});
  EXPECT_EQ(root[3], L"/Log/");
  // With an empty base, slot 6 is empty and slot 3 becomes /Log/.
  EXPECT_EQ(root[6], L"");
  // No Documents folder known: no game folder below it, never one at the root.
  const qz::GameFolderTable noDocs = qz::buildGameFolderTable(L"/g", L"", {});
  EXPECT_EQ(noDocs[9], L"");
  EXPECT_EQ(noDocs[14], L"");
  // On this platform the drive root is "/" and the drive log folder sits below it.
  EXPECT_EQ(qz::getDriveRoot(), L"/");
  EXPECT_EQ(qz::getDriveLogFolder(), L"/qzlogs/smw/");
}

// The process-wide table in a real game folder: computed once from the current directory and the
// service configuration; a slot above 21 reports and yields the empty text.
class GamePathProcess : public ::testing::Test {
 protected:
  void enter(const std::string& serviceBody) {
    // service.ini goes into the bin folder that becomes the current directory.
    qztest::writeFile(game / "bin/service.ini", "[SERVICE]\n" + serviceBody);
    // HOME and XDG_DOCUMENTS_DIR both point into the temporary directory, so the Documents folder
    // stays inside it.
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
    cwd = std::make_unique<qztest::ScopedCurrentDir>(game / "bin");
  }
  qztest::TempDir dir;
  // The space in the name checks that paths with spaces come through whole.
  fs::path game = dir / "My Game";
  std::unique_ptr<qztest::ScopedCurrentDir> cwd;
};

TEST_F(GamePathProcess, SlotsFromTheCurrentDirectory) {
  enter("TYPE=KR\n");
  const std::wstring base = game.wstring();
  EXPECT_EQ(qz::getBaseFolder(), game.string());
  EXPECT_EQ(qz::getBaseFolderW(), base);
  EXPECT_EQ(qz::getLogFolder(), base + L"/Log/");
  EXPECT_EQ(qz::getReplayFolder(), base + L"/Replay/");
  EXPECT_EQ(qz::getGameFolderPath(16), base + L"/StringTable//TranslationData/");
  EXPECT_EQ(qz::getMonitoringLogFolder(), L"/qzlogs/smw/MonitoringLog/");
  EXPECT_EQ(qz::getConvertFolder(), L"/qzlogs/smw/Convert/");
  // The Documents game folder is created on the way; nothing else is.
  EXPECT_EQ(qz::getGameFolderPath(9), (dir / "docs").wstring() + L"/Stone Marrow/");
  // Asking for slot 9 creates the Documents game folder; the Log folder is only named, not made.
  EXPECT_TRUE(fs::is_directory(dir / "docs/Stone Marrow"));
  EXPECT_FALSE(fs::exists(game / "Log"));

  // Computed once: a later change of the current directory changes nothing.
  fs::create_directories(dir / "elsewhere/bin");
  qztest::ScopedCurrentDir moved(dir / "elsewhere/bin");
  // Moving to another bin folder leaves the earlier results unchanged.
  EXPECT_EQ(qz::getLogFolder(), base + L"/Log/");
  EXPECT_EQ(qz::getBaseFolder(), game.string());
}

TEST_F(GamePathProcess, SlotAboveTheTableReports) {
  enter("TYPE=KR\n");
  qztest::AssertionRecorder assertions;
  // 22 is one past the last slot; both out-of-range requests give the empty text and one report
  // each.
  EXPECT_EQ(qz::getGameFolderPath(22), L"");
  EXPECT_EQ(qz::getGameFolderPath(1000), L"");
  ASSERT_EQ(assertions.count(), 2u);
  const qz::AssertionReport report = assertions.reports()[0];
  EXPECT_EQ(report.owner, "각개발자");
  EXPECT_EQ(report.expression, "_Pos < _Size");
  EXPECT_EQ(report.message, "Array subscript out of range!!!");
  // Slot 21, the last one, still works after the reports.
  EXPECT_EQ(qz::getGameFolderPath(21), game.wstring() + L"/UI_Texture/");
}

TEST_F(GamePathProcess, GtServiceUsesTheLabFolder) {
  // A TYPE of GT_ALPHA is read as a GT service, so the Documents folder name gains " Lab".
  enter("TYPE=GT_ALPHA\n");
  EXPECT_EQ(qz::getDocumentsGameFolder(), (dir / "docs").wstring() + L"/Stone Marrow Lab/");
  EXPECT_TRUE(fs::is_directory(dir / "docs/Stone Marrow Lab"));
  EXPECT_EQ(qz::getGameFolderPath(14), (dir / "docs").wstring() + L"/Stone Marrow Lab/Temp/");
}

TEST_F(GamePathProcess, DocumentsFollowHomeWithoutTheVariable) {
  enter("TYPE=KR\n");
  // Without XDG_DOCUMENTS_DIR the Documents folder is taken as HOME/Documents.
  unsetenv("XDG_DOCUMENTS_DIR");
  EXPECT_EQ(qz::getDocumentsGameFolder(), (dir / "Documents").wstring() + L"/Stone Marrow/");
  EXPECT_TRUE(fs::is_directory(dir / "Documents/Stone Marrow"));
}

}  // namespace
