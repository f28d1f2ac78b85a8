#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "QZPatcherLib/QZPatcherVersionManager.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Records the patch engine's log lines for its lifetime.
class LogLines {
 public:
  LogLines() {
    _previous = QZPatcherUtil::setFileLogFunction(
        [this](int level, const std::wstring& text) { lines.push_back({level, text}); });
  }
  ~LogLines() { QZPatcherUtil::setFileLogFunction(_previous); }
  bool has(int level, const std::wstring& text) const {
    for (const auto& line : lines)
      if (line.first == level && line.second == text) return true;
    return false;
  }
  std::vector<std::pair<int, std::wstring>> lines;

 private:
  QZPatcherUtil::FileLogFunction _previous;
};

class VersionFilesTest : public ::testing::Test {
 protected:
  qztest::TempDir dir;
  qztest::ScopedCurrentDir cwd{dir.path()};
  LogLines log;
};

struct CsviCase {
  const char* content;
  bool ok;
  std::uint32_t value;
  const wchar_t* logLine;  // expected error line when not ok
};

TEST_F(VersionFilesTest, CsviNumberRule) {
  const CsviCase cases[] = {
      {"205", true, 205, nullptr},
      {"205\n", true, 205, nullptr},
      {"  17 trailing", true, 17, nullptr},
      {"2147483646", true, 2147483646u, nullptr},
      {"0", false, 0, L"failed to parse csvi: csvi"},
      {"2147483647", false, 0, L"failed to parse csvi: csvi"},
      {"3000000000", false, 0, L"failed to parse csvi: csvi"},
      {"-2147483648", false, 0, L"failed to parse csvi: csvi"},
      {"-3000000000", false, 0, L"failed to parse csvi: csvi"},
      {"99999999999999999999999", false, 0, L"failed to parse csvi: csvi"},
      {"abc", false, 0, L"failed to parse csvi: csvi"},
      {"", false, 0, L"failed to read csvi: csvi"},
  };
  for (const CsviCase& c : cases) {
    SCOPED_TRACE(c.content);
    log.lines.clear();
    qztest::writeFile(dir / "csvi", c.content);
    std::uint32_t version = 77;
    EXPECT_EQ(QZPatcherUtil::parseClientSideVersionInfo(L"csvi", &version), c.ok);
    if (c.ok) {
      EXPECT_EQ(version, c.value);
      EXPECT_TRUE(log.lines.empty());
    } else {
      EXPECT_EQ(version, 77u) << "a rejected csvi leaves the value alone";
      EXPECT_TRUE(log.has(3, c.logLine));
    }
  }
}

TEST_F(VersionFilesTest, MissingCsviFailsToOpen) {
  std::uint32_t version = 5;
  EXPECT_FALSE(QZPatcherUtil::parseClientSideVersionInfo(L"csvi", &version));
  EXPECT_EQ(version, 5u);
  EXPECT_TRUE(log.has(3, L"failed to open csvi: csvi"));
}

TEST_F(VersionFilesTest, SsviReadsTwoLines) {
  struct Case {
    const char* content;
    bool ok;
    const wchar_t* logLine;
  } cases[] = {
      {"205\n150\n", true, nullptr},
      {"205\n150", true, nullptr},
      {"205\n", false, L"failed to read ssvi(1): patch_temp/ssvi"},
      {"205", false, L"failed to read ssvi(1): patch_temp/ssvi"},
      {"", false, L"failed to read ssvi(0): patch_temp/ssvi"},
      {"x\n150\n", false, L"failed to parse ssvi(0): patch_temp/ssvi"},
      {"205\n3000000000\n", false, L"failed to parse ssvi(1): patch_temp/ssvi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    log.lines.clear();
    qztest::writeFile(dir / "patch_temp" / "ssvi", c.content);
    std::int32_t ssvi[2] = {-1, -1};
    EXPECT_EQ(QZPatcherUtil::parseServerSideVersionInfo(kServerSideVersionFileNameW, ssvi), c.ok);
    if (c.ok) {
      EXPECT_EQ(ssvi[0], 205);
      EXPECT_EQ(ssvi[1], 150);
    } else {
      EXPECT_EQ(ssvi[0], -1) << "a failed read leaves both values alone";
      EXPECT_EQ(ssvi[1], -1);
      EXPECT_TRUE(log.has(3, c.logLine));
    }
  }
  fs::remove(dir / "patch_temp" / "ssvi");
  std::int32_t ssvi[2] = {0, 0};
  EXPECT_FALSE(QZPatcherUtil::parseServerSideVersionInfo(kServerSideVersionFileNameW, ssvi));
  EXPECT_TRUE(log.has(3, L"failed to open ssvi: patch_temp/ssvi"));
}

TEST_F(VersionFilesTest, GetVersionAppliesTheRuleSilently) {
  std::int32_t version = 9;
  qztest::writeFile(dir / "ads_version", "42\nignored\n");
  EXPECT_TRUE(QZPatcherUtil::getVersion(L"ads_version", &version));
  EXPECT_EQ(version, 42);
  qztest::writeFile(dir / "ads_version", "2147483647");
  EXPECT_FALSE(QZPatcherUtil::getVersion(L"ads_version", &version));
  EXPECT_FALSE(QZPatcherUtil::getVersion(L"missing", &version));
  EXPECT_EQ(version, 42);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(VersionFilesTest, ClientInstalledNeedsPackageFolderMetaAndNoInstallVersion) {
  EXPECT_FALSE(QZPatcherUtil::checkClientInstalled());
  EXPECT_TRUE(log.has(1, L"GetFileAttributes(kClientPackageFolderNameW)"));

  fs::create_directory(dir / "Qzz");
  EXPECT_FALSE(QZPatcherUtil::checkClientInstalled());
  EXPECT_TRUE(log.has(1, L"Can not found meta file"));

  qztest::writeFile(dir / "Qzz" / "qzd00000.meta", std::string(8, '\0'));
  qztest::writeFile(dir / "install_version", "build_1");
  EXPECT_FALSE(QZPatcherUtil::checkClientInstalled()) << "an unfinished install is not installed";
  EXPECT_TRUE(log.has(1, L"Can not found install version file"));

  fs::remove(dir / "install_version");
  EXPECT_TRUE(QZPatcherUtil::checkClientInstalled());
}

TEST_F(VersionFilesTest, InstallVersionToken) {
  struct Case {
    std::string content;
    bool ok;
    std::wstring value;
  } cases[] = {
      {"build_1234", true, L"build_1234"},
      {"  \n build_1234\r\nsecond", true, L"build_1234"},
      {std::string(127, 'a'), true, std::wstring(127, L'a')},
      {std::string(128, 'a'), false, L""},
      {"", false, L""},
      {" \n\t ", false, L""},
      // The build-name rules: one piece of a server path, nothing that changes the address.
      {"Build-2024.04_r1+hotfix", true, L"Build-2024.04_r1+hotfix"},
      {"<!DOCTYPE html>", false, L""},
      {"../patch", false, L""},
      {"build/104", false, L""},
      {"build\\104", false, L""},
      {"..", false, L""},
      {"build?x=1", false, L""},
      {"build%2F104", false, L""},
      {"build\x01", false, L""},
      {"b\xC3\xA4", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    qztest::writeFile(dir / "install_version", c.content);
    std::wstring out = L"before";
    EXPECT_EQ(QZPatcherUtil::readInstallVersionFile(kInstallVersionFileNameW, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : L"before");
  }
}

TEST_F(VersionFilesTest, FullPathIsNormalisedAndBounded) {
  const std::wstring here = getFullPath(L".");
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(getFullPath(L"a/../b/./c"), here + L"/b/c");
  EXPECT_EQ(getFullPath(std::wstring(300, L'x').c_str()), L"");
  EXPECT_EQ(getFullPath(nullptr), L"");
}

TEST_F(VersionFilesTest, AtomicWriteReplacesTheFileAsAWhole) {
  qztest::writeFile(dir / "csvi", "100");
  fs::create_hard_link(dir / "csvi", dir / "reader_view");
  ASSERT_TRUE(QZPatcherUtil::writeVersionFileAtomically(L"csvi", "205"));
  EXPECT_EQ(qztest::readFile(dir / "csvi"), "205");
  // A reader holding the old file still sees it whole: the new file was renamed in, not
  // written into the old one.
  EXPECT_EQ(qztest::readFile(dir / "reader_view"), "100");
  EXPECT_FALSE(fs::exists(dir / "csvi.writing"));
}

TEST_F(VersionFilesTest, AtomicWriteFailureLeavesTargetAndNoTemporary) {
  fs::create_directory(dir / "csvi");  // a target that cannot be replaced by a file
  EXPECT_FALSE(QZPatcherUtil::writeVersionFileAtomically(L"csvi", "205"));
  EXPECT_TRUE(fs::is_directory(dir / "csvi"));
  EXPECT_FALSE(fs::exists(dir / "csvi.writing"));
}

TEST_F(VersionFilesTest, PatcherVersionFileReadsUpToTwoNumbers) {
  struct Case {
    const char* content;
    int count;
    std::int32_t first, second;
  } cases[] = {
      {"5\n7", 2, 5, 7},
      {"  5   7  9", 2, 5, 7},
      {"-3\n+4", 2, -3, 4},
      {"5", 1, 5, -1},
      {"5\nx", 1, 5, -1},
      {"", 0, -1, -1},
      {"3000000000 7", 0, -1, -1},
      {"5 2147483648", 1, 5, -1},
  };
  QZPatcherVersionManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    qztest::writeFile(dir / "patcher_version", c.content);
    std::int32_t pair[2] = {-1, -1};
    int count = -1;
    EXPECT_TRUE(manager.readVersionFile(kPatcherVersionFileNameW, pair, count));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(pair[0], c.first);
    EXPECT_EQ(pair[1], c.second);
  }
  std::int32_t pair[2] = {1, 2};
  EXPECT_FALSE(manager.readVersionFile(L"missing", pair));
  EXPECT_EQ(pair[0], 1);
}

TEST_F(VersionFilesTest, PatcherVersionFileWriteAndModifyNeedsACheck) {
  QZPatcherVersionManager manager;
  const std::int32_t pair[2] = {12, -34};
  ASSERT_TRUE(manager.writeVersionFile(pair));
  EXPECT_EQ(qztest::readFile(dir / "patcher_version"), "12\n-34");
  EXPECT_FALSE(manager.modifyPatcherVersionInfo(true, true)) << "nothing to write before a check";
  EXPECT_EQ(qztest::readFile(dir / "patcher_version"), "12\n-34");
}

TEST(VersionCompareTest, ResultBits) {
  struct Case {
    std::int32_t server[2], local[2], result;
  } cases[] = {
      {{3, 4}, {3, 4}, 0},
      {{3, 4}, {2, 4}, 1},
      {{3, 4}, {3, 5}, 2},
      {{3, 4}, {9, 9}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(QZPatcherVersionManager::compareVersionPairs(c.server, c.local), c.result);
}

}  // namespace
