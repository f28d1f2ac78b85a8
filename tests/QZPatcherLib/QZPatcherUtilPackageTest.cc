/*
 * Tests the package helpers. They read a metadata file of a version head followed by package
 * descriptors, set or clear a cleanup flag kept in the version's high bits, check pack files
 * against their size and checksum, and build the list of packs that need an update. The fixture
 * makes a temp folder current, installs a launcher config whose English string 23 is "Checking",
 * and records log lines and telemetry statuses. Message checks pop channel 0 of the shared
 * QZPatcherMessageQueue; cancels are pushed on channel 1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "tools/fixtures/PackFixture.h"
#include "tests/support/PatcherRecorder.h"
#include "tests/support/ScopedLauncherConfig.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;
using QZPatcherUtil::buildFileListToUpdate;
using QZPatcherUtil::checkPackageInfo;
using QZPatcherUtil::readPackageMetaData;

namespace {

class PackageTest : public ::testing::Test {
 protected:
  qztest::TempDir dir;
  qztest::ScopedCurrentDir cwd{dir.path()};
  // String 23 supplies the "Checking" prefix that the list-build tests see in status text.
  qztest::ScopedLauncherConfig settings{dir.path(), "[CONFIG]\nLANGUAGE=EN\n[EN]\n23=Checking\n"};
  qztest::PatcherRecorder report;
  const fs::path meta = dir / "Qzz" / "qzd00000.meta";
  // The same metadata path, relative to the current folder, in the wide form the functions take.
  const std::wstring metaW = L"Qzz/qzd00000.meta";
};

// Checksum and size default to zero for rows where only the id matters.
MetaDataPackageDesc desc(std::int32_t id, std::uint32_t checksum = 0, std::uint32_t size = 0) {
  return {id, checksum, size};
}

// Writes raw bytes as the metadata file.
void writeRaw(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  qztest::writeFile(path, bytes);
}

TEST_F(PackageTest, ReadMetaDataTable) {
  struct Row {
    const char* name;
    std::uint32_t declared;  // UINT32_MAX - 0: use the number of descriptors
    std::vector<MetaDataPackageDesc> descs;
    bool ok;
    std::vector<std::int32_t> order;  // package ids after the read
    const wchar_t* logPart;           // error line expected on failure
    const char* condition;            // telemetry condition expected on failure
  };
  // Descriptors are sorted by magnitude ({7, -3, 5} reads as -3, 5, 7), so 5 and -5 collide at
  // index 2. 99999 is accepted and 100000 refused, and INT_MIN fails the same maximum check. Short
  // reads report read/declared, as in (2/3) and (1/4294967295).
  const std::vector<Row> rows = {
      {"empty set", 0, {}, true, {}, nullptr, nullptr},
      {"sorted by magnitude", 3, {desc(7), desc(-3), desc(5)}, true, {-3, 5, 7}, nullptr, nullptr},
      {"highest pack number", 2, {desc(99999), desc(-1)}, true, {-1, 99999}, nullptr, nullptr},
      {"duplicate by magnitude", 3, {desc(5), desc(1), desc(-5)}, false, {},
       L"duplicated package index[2]: Qzz/qzd00000.meta, (-5)", "if( !packageIndexSet.insert( packId ).second )"},
      {"id above the maximum", 2, {desc(1), desc(100000)}, false, {},
       L"invalid package-id[1]: Qzz/qzd00000.meta, (100000)", "if( packId > MAX_PACKAGE_NUM )"},
      {"most negative id", 1, {desc(INT_MIN)}, false, {}, L"invalid package-id[0]", "if( packId > MAX_PACKAGE_NUM )"},
      {"short descriptors", 3, {desc(1), desc(2)}, false, {},
       L"failed to read MetaDataPackageDescs: Qzz/qzd00000.meta, (2/3)",
       "if( readElements != descSet._versionInfo._numPackages )"},
      {"absurd count", 0xFFFFFFFFu, {desc(1)}, false, {},
       L"failed to read MetaDataPackageDescs: Qzz/qzd00000.meta, (1/4294967295)",
       "if( readElements != descSet._versionInfo._numPackages )"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::PatcherRecorder rec;
    qztest::writeMetaFile(meta, 1234, row.declared, row.descs);
    MetaDataPackageDescSet out;
    // A sentinel showing that a failed read leaves the output untouched.
    out._versionInfo._version = 77;  // must stay untouched on failure
    ASSERT_EQ(readPackageMetaData(metaW.c_str(), out), row.ok) << rec.dump();
    if (row.ok) {
      EXPECT_EQ(out._versionInfo._version, 1234u);
      EXPECT_EQ(out._versionInfo._numPackages, row.declared);
      std::vector<std::int32_t> ids;
      for (const auto& d : out._packageDescs) ids.push_back(d._packageId);
      EXPECT_EQ(ids, row.order);
      EXPECT_TRUE(rec.statuses().empty());
    } else {
      EXPECT_EQ(out._versionInfo._version, 77u);
      EXPECT_TRUE(out._packageDescs.empty());
      EXPECT_TRUE(rec.logged(3, row.logPart)) << rec.dump();
      ASSERT_EQ(rec.statuses().size(), 1u);
      // Each failure posts exactly one status, 25, carrying the failing condition and the metadata
      // path.
      EXPECT_EQ(rec.statuses()[0].status, 25);
      EXPECT_EQ(rec.statuses()[0].detail.text, row.condition);
      EXPECT_EQ(rec.statuses()[0].detail.context, metaW);
    }
  }
}

// A missing file logs an error but posts no status; a truncated head posts one.
TEST_F(PackageTest, ReadMetaDataHeadFailures) {
  MetaDataPackageDescSet out;
  EXPECT_FALSE(readPackageMetaData(metaW.c_str(), out));
  EXPECT_TRUE(report.logged(3, L"failed to open the metadata: Qzz/qzd00000.meta"));
  EXPECT_TRUE(report.statuses().empty());

  // Five bytes, too few for the version head.
  writeRaw(meta, std::string("\x05\x00\x00\x00\x01", 5));  // a head cut short
  EXPECT_FALSE(readPackageMetaData(metaW.c_str(), out));
  EXPECT_TRUE(report.logged(3, L"failed to read MetaDataVersionInfo: Qzz/qzd00000.meta"));
  ASSERT_EQ(report.statuses().size(), 1u);
  EXPECT_EQ(report.statuses()[0].detail.text,
            "if( 1 != fread( &descSet._versionInfo, sizeof( descSet._versionInfo ), 1, fp ) )");
}

// Rows show that remove clears both 0x10000000 and 0x20000000, and create sets 0x10000000 (5
// becomes 0x10000005). A version reads as flagged only when 0x10000000 is set and 0x20000000 is
// clear, so 5 | 0x30000000 is not flagged.
TEST_F(PackageTest, CleanupFlagTable) {
  using namespace QZPatcherUtil;
  struct Row {
    std::uint32_t version;
    bool flagged;
    std::uint32_t afterRemove;
    std::uint32_t afterCreate;
  } rows[] = {
      {5, false, 5, 0x10000005},
      {5 | 0x10000000, true, 5, 5 | 0x10000000},
      {5 | 0x20000000, false, 5, 5 | 0x30000000},
      {5 | 0x30000000, false, 5, 5 | 0x30000000},
      {0x1FFFFFFF, true, 0x0FFFFFFF, 0x1FFFFFFF},
  };
  const std::vector<MetaDataPackageDesc> descs = {desc(3, 9, 100)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    qztest::writeMetaFile(meta, row.version, descs);
    EXPECT_EQ(isCleanupFlagInMeta(metaW.c_str()), row.flagged);
    ASSERT_TRUE(removeCleanupFlagInMeta(metaW.c_str()));
    EXPECT_EQ(qztest::readMetaVersion(meta), row.afterRemove);
    qztest::writeMetaFile(meta, row.version, descs);
    ASSERT_TRUE(createCleanupFlagInMeta(metaW.c_str()));
    EXPECT_EQ(qztest::readMetaVersion(meta), row.afterCreate);
    // The rest of the file is kept.
    MetaDataPackageDescSet out;
    ASSERT_TRUE(readPackageMetaData(metaW.c_str(), out));
    ASSERT_EQ(out._packageDescs.size(), 1u);
    // Checksum 9 survives because only the version is rewritten.
    EXPECT_EQ(out._packageDescs[0]._checksum, 9u);
  }
}

TEST_F(PackageTest, CleanupFlagOnMissingOrShortFile) {
  using namespace QZPatcherUtil;
  EXPECT_FALSE(isCleanupFlagInMeta(metaW.c_str()));
  EXPECT_FALSE(createCleanupFlagInMeta(metaW.c_str()));
  EXPECT_FALSE(removeCleanupFlagInMeta(metaW.c_str()));
  EXPECT_FALSE(fs::exists(meta));  // never created
  EXPECT_TRUE(report.logged(3, L"failed to open the metadata: Qzz/qzd00000.meta"));

  // Three bytes are too short for the version head; create fails and the bytes are left as they
  // were.
  writeRaw(meta, "abc");
  EXPECT_FALSE(isCleanupFlagInMeta(metaW.c_str()));
  EXPECT_FALSE(createCleanupFlagInMeta(metaW.c_str()));
  EXPECT_EQ(qztest::readFile(meta), "abc");
  EXPECT_TRUE(report.logged(3, L"failed to read MetaDataVersionInfo: Qzz/qzd00000.meta"));
}

// The good pack is 104 bytes. The quick check reads only the head, so a changed body passes it but
// fails the full check, while a bad head or a wrong expected checksum fails both. An 8-byte file
// is too small for any check.
TEST_F(PackageTest, CheckPackTable) {
  const std::string body = qztest::makePackBody(7, 100);
  const MetaDataPackageDesc good = qztest::writePack(dir / "good.qzz", 1, body);
  std::string changed = qztest::makePackBytes(body);
  // Byte 50 lies past the head, in the body.
  changed[50] ^= 1;  // head right, body changed
  qztest::writeFile(dir / "changed.qzz", changed);
  std::string badHead = qztest::makePackBytes(body);
  badHead[0] ^= 1;
  qztest::writeFile(dir / "badhead.qzz", badHead);
  qztest::writeFile(dir / "eight.qzz", std::string(8, 'x'));

  struct Row {
    const char* name;
    const wchar_t* file;
    std::uint64_t size;
    std::uint32_t checksum;
    bool quick, full;
    const wchar_t* logPart;  // info line of a failure (of the full check when both fail)
  } rows[] = {
      {"good", L"good.qzz", good._size, good._checksum, true, true, nullptr},
      {"wrong size", L"good.qzz", std::uint64_t{good._size} + 1, good._checksum, false, false,
       L"different file size: good.qzz(104, expected: 105)"},
      {"too small", L"eight.qzz", 8, 0, false, false, L"too small size of pack: eight.qzz"},
      {"bad head", L"badhead.qzz", good._size, good._checksum, false, false,
       L"failed to check crc: badhead.qzz"},
      {"changed body", L"changed.qzz", good._size, good._checksum, true, false,
       L"failed to check crc: changed.qzz"},
      {"expected checksum differs", L"good.qzz", good._size, good._checksum + 1, false,
       false, L"failed to check crc: good.qzz"},
      {"missing", L"none.qzz", 104, 0, false, false, L"failed to open pack: none.qzz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::PatcherRecorder rec;
    const QZPackEntry entry{row.file, row.size, row.checksum};
    EXPECT_EQ(checkPackageInfo(entry, false), row.quick);
    EXPECT_EQ(checkPackageInfo(entry, true), row.full);
    if (row.logPart) {
      EXPECT_TRUE(rec.logged(1, row.logPart)) << rec.dump();
    }
  }
  EXPECT_EQ(qztest::readFile(dir / "changed.qzz"), changed);  // a check never changes a pack
}

TEST_F(PackageTest, QuickCheckLogsTheHeadItRead) {
  const MetaDataPackageDesc good = qztest::writePack(dir / "p.qzz", 1, qztest::makePackBody(1, 20));
  EXPECT_FALSE(checkPackageInfo({L"p.qzz", good._size, 5}, false));
  // The log prints the head's checksum as a signed int32, so the expected text uses the same cast.
  EXPECT_TRUE(report.logged(1, L"different pack-crc: p.qzz(" + std::to_wstring(static_cast<std::int32_t>(good._checksum)) +
                                   L", expected:5)"))
      << report.dump();
}

// Packs 1, 2 and 3 with pack 2 damaged after its metadata was written.
class ListBuildTest : public PackageTest {
 protected:
  void SetUp() override {
    descs = qztest::writePackSet(dir.path(), 300, {3, 1, 2}, {40, 50, 60});
    std::string bytes = qztest::readFile(qztest::packPath(dir.path(), 2));
    // The flip at byte 10 lies in the body: the quick check still passes this pack.
    bytes[10] ^= 0x55;
    qztest::writeFile(qztest::packPath(dir.path(), 2), bytes);
  }
  std::vector<MetaDataPackageDesc> descs;
};

TEST_F(ListBuildTest, FullCheckListsOnlyTheDamagedPack) {
  QZPackEntryList list;
  std::vector<std::wstring> progressCalls;
  auto progress = [&](std::int32_t index, std::int32_t count, const std::wstring& name) {
    progressCalls.push_back(std::to_wstring(index) + L"/" + std::to_wstring(count) + L":" + name);
    return true;
  };
  ASSERT_TRUE(buildFileListToUpdate(metaW.c_str(), &list, true, progress)) << report.dump();
  ASSERT_EQ(list.size(), 1u);
  // Pack file names are upper case: QZD, the five-digit pack number, then .QZZ under Qzz/.
  EXPECT_EQ(list[0]._fileName, L"Qzz/QZD00002.QZZ");
  EXPECT_EQ(list[0]._size, descs[2]._size);
  EXPECT_EQ(list[0]._checksum, descs[2]._checksum);
  // Progress ran once, with index 0, count 1 and an empty name.
  EXPECT_EQ(progressCalls, std::vector<std::wstring>{L"0/1:"});

  // Messages: the timer start, then a status and a pack message per pack; the state record keeps
  // the last pack's values.
  QZPatcherMessage state;
  std::vector<int> ids;
  while (int id = QZPatcherMessageQueue::getInstance().pop(0, &state)) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{ePatcherMessage_TimerStart, ePatcherMessage_Status, ePatcherMessage_PackChecked,
                                   ePatcherMessage_Status, ePatcherMessage_PackChecked, ePatcherMessage_Status,
                                   ePatcherMessage_PackChecked}));
  // The last status names pack 3, so packs are checked in ascending order. Index 2 of count 3 and
  // 100 percent belong to that last pack.
  EXPECT_EQ(state.status, L"Checking: QZD00003.QZZ");
  EXPECT_EQ(state.percent, 100);
  EXPECT_EQ(state.index, 2);
  EXPECT_EQ(state.count, 3);

  double total = 1.0;
  // The list's sizes are added to the starting total: 1.0 plus pack 2's size.
  EXPECT_TRUE(QZPatcherUtil::getSizePatchList(L"ignored/", list, total));
  EXPECT_EQ(total, 1.0 + descs[2]._size);
}

TEST_F(ListBuildTest, QuickCheckPassesTheDamagedBody) {
  QZPackEntryList list;
  EXPECT_TRUE(buildFileListToUpdate(metaW.c_str(), &list, false, nullptr));
  EXPECT_TRUE(list.empty());
}

TEST_F(ListBuildTest, WithoutAListTheFirstBadPackFails) {
  EXPECT_FALSE(buildFileListToUpdate(metaW.c_str(), nullptr, true, nullptr));
  // With no list to fill, the first bad pack ends the build with false.
  EXPECT_TRUE(report.logged(1, L"failed to check crc: Qzz/QZD00002.QZZ"));
  // Pack 3 was never reached: two statuses were posted.
  QZPatcherMessage state;
  while (QZPatcherMessageQueue::getInstance().pop(0, &state)) {
  }
  EXPECT_EQ(state.status, L"Checking: QZD00002.QZZ");
  // 66 is 2 * 100 / 3 in integer division, after the second of three packs.
  EXPECT_EQ(state.percent, 66);
}

TEST_F(ListBuildTest, CancelAndStopFail) {
  // A cancel queued by the window stops the build at the first status.
  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  // Reset so the check that follows shows this call set the flag.
  QZPatcherUtil::_g_patchHalted = 0;
  QZPackEntryList list;
  EXPECT_FALSE(buildFileListToUpdate(metaW.c_str(), &list, true, nullptr));
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  // The cancel records event 17 and logs the abort at info level.
  EXPECT_EQ(report.events(), std::vector<int>{17});
  EXPECT_TRUE(report.logged(1, L"//// user aborted(0)"));
  EXPECT_TRUE(list.empty());

  // The progress callback's false stops before any pack is checked.
  qztest::drainChannel(0);
  EXPECT_FALSE(buildFileListToUpdate(metaW.c_str(), &list, true,
                                     [](std::int32_t, std::int32_t, const std::wstring&) { return false; }));
  EXPECT_TRUE(qztest::drainChannel(0).empty());
}

TEST_F(PackageTest, ListBuildOnEmptyAndMissingMetadata) {
  // Metadata with no descriptors builds an empty list and succeeds.
  qztest::writeMetaFile(meta, 9, {});
  QZPackEntryList list;
  EXPECT_TRUE(buildFileListToUpdate(metaW.c_str(), &list, true, nullptr));
  EXPECT_TRUE(list.empty());

  fs::remove(meta);
  EXPECT_FALSE(buildFileListToUpdate(metaW.c_str(), &list, true, nullptr));
  // The log text is spelled "faile" in the code under test.
  EXPECT_TRUE(report.logged(3, L"faile to parse metadata: Qzz/qzd00000.meta"));
}

TEST_F(PackageTest, ListBuildRejectsPackNumberZero) {
  // Pack number 0 passes the metadata read but yields no package name.
  qztest::writeMetaFile(meta, 9, {desc(0, 1, 20)});
  EXPECT_FALSE(buildFileListToUpdate(metaW.c_str(), nullptr, false, nullptr));
  EXPECT_TRUE(report.logged(3, L"failed to parse package name: 0"));
}

}  // namespace

namespace {

// Packs of 2 GiB and more (the descriptor's size is an unsigned 32-bit value): their sizes stay
// positive through the list and its total, and a pack of such a size passes its size check.
TEST_F(PackageTest, PacksOfTwoGibibytesAndMoreKeepTheirSize) {
  // 3 GiB exceeds INT32_MAX; 0x80000000 is exactly 2 GiB.
  const std::uint32_t big = 0xC0000000u;  // 3 GiB
  qztest::writeMetaFile(meta, 104, {desc(1, 0, big), desc(2, 0, 0x80000000u)});
  // Pack 1 is a sparse file of the full size with a zero checksum head; pack 2 is missing.
  {
    std::ofstream(qztest::packPath(dir.path(), 1)).put('\0');
  }
  fs::resize_file(qztest::packPath(dir.path(), 1), big);
  EXPECT_TRUE(checkPackageInfo({L"Qzz/QZD00001.QZZ", big, 0}, false)) << report.dump();

  QZPackEntryList list;
  ASSERT_TRUE(buildFileListToUpdate(metaW.c_str(), &list, false, nullptr)) << report.dump();
  ASSERT_EQ(list.size(), 1u);
  // Pack 2 is missing, so it is listed with its full unsigned size, not a negative one.
  EXPECT_EQ(list[0]._size, 0x80000000ull);
  double total = 0;
  EXPECT_TRUE(QZPatcherUtil::getSizePatchList(L"", list, total));
  // The total is exactly 2^31.
  EXPECT_EQ(total, 2147483648.0);
  EXPECT_TRUE(report.logged(1, L"failed to open pack: Qzz/QZD00002.QZZ")) << report.dump();
}

}  // namespace
