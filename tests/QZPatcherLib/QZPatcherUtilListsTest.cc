/*
 * Tests the list helpers. makePatchVersionList chooses incremental patch names or "full" from the
 * server's latest and oldest versions, and formatByteSize renders byte counts in binary units.
 * readNameList and parseFileVersionList read whitespace-separated tokens from files in the current
 * directory. The list fixture makes a temp folder current and records log and telemetry lines. The
 * file tests share one rule: a refused or unreadable file leaves the caller's output as it was,
 * and an accepted one replaces it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatcherUtilLists.h"
#include "tests/support/PatcherRecorder.h"
#include "tools/fixtures/TempDir.h"

namespace {

using Names = std::vector<std::wstring>;

// Inclusive range as wide strings: range(201, 205) gives the five names "201" to "205".
Names range(int from, int to) {
  Names out;
  for (int v = from; v <= to; ++v) out.push_back(std::to_wstring(v));
  return out;
}

// Rows show a gap of 105 (205 - 100) going full while a gap of exactly 100 lists 106..205. A
// client ahead of the server, 205 - 206, wraps to 4294967295 as unsigned and also goes full. The
// last row reaches the int32 maximum without overflowing.
TEST(PatchVersionList, Table) {
  struct Row {
    std::int32_t latest, oldest;
    std::uint32_t client;
    Names expected;
  } rows[] = {
      {205, 150, 200, range(201, 205)},
      {205, 150, 100, {L"full"}},        // more than 100 behind
      {205, 100, 105, range(106, 205)},  // exactly 100 behind
      {205, 201, 200, {L"full"}},        // below the oldest patchable version
      {205, 150, 205, {}},               // up to date
      {205, 150, 206, {L"full"}},        // ahead of the server: the unsigned gap is huge
      {2147483647, 0, 2147483646, {L"2147483647"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.client);
    // Latest version first, then oldest patchable version.
    const std::int32_t ssvi[2] = {row.latest, row.oldest};
    // The "stale" seed shows the output is replaced in every case, and emptied when up to date.
    Names out = {L"stale"};
    makePatchVersionList(ssvi, row.client, out);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(ByteSize, Table) {
  struct Row {
    std::int64_t bytes;
    const char* text;
  } rows[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {2048, "2 KB"},
      {1024LL * 1024 * 3 / 2, "1.5 MB"},
      {5LL << 30, "5 GB"},
      {1LL << 60, "1 EB"},
      {INT64_MAX, "8 EB"},
      {-1, "-1 B"},
  };
  for (const Row& row : rows) {
    // Rows show a decimal only when it is not zero (1536 gives "1.5 KB", 2048 gives "2 KB").
    // INT64_MAX, just under 8 EB, prints as "8 EB", and a negative count stays in bytes.
    char out[kByteSizeTextCapacity];
    formatByteSize(out, row.bytes);
    EXPECT_STREQ(out, row.text) << row.bytes;
  }
}

class ListFileTest : public ::testing::Test {
 protected:
  qztest::TempDir dir;
  qztest::ScopedCurrentDir cwd{dir.path()};
  qztest::PatcherRecorder report;
};

TEST_F(ListFileTest, NameListReadsTokensInOrder) {
  // Tokens are split on CR LF, spaces, tabs and blank lines, both slash kinds are kept, and UTF-8
  // bytes decode to wide characters (C3 A9 to U+00E9).
  qztest::writeFile(dir / "bin_files", "bin\\game.exe\r\n  bin/x64/lib.so\tdata/\xC3\xA9t\xC3\xA9.txt\n\n");
  Names out = {L"stale"};
  ASSERT_TRUE(readNameList(L"bin_files", out)) << report.dump();
  EXPECT_EQ(out, (Names{L"bin\\game.exe", L"bin/x64/lib.so", L"data/\u00e9t\u00e9.txt"}));

  qztest::writeFile(dir / "empty", " \n");
  // A whitespace-only file succeeds with an empty output, unlike a missing file, which fails.
  ASSERT_TRUE(readNameList(L"empty", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(readNameList(L"missing", out));
}

TEST_F(ListFileTest, NamesThatWouldLeaveTheGameFolderRefuseTheList) {
  // The 128-character name is one over the longest accepted length of 127.
  const std::vector<std::string> bad = {"../evil", "/etc/passwd", "\\abs", "a/../../b", "a//b", "./a",
                                        "c:evil", "bin\\..\\..\\x", "x\x01y", "bad\xff\xfeutf8",
                                        std::string(128, 'n')};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    qztest::PatcherRecorder rec;
    // Each bad name follows a good one, so the whole list is refused, not only the bad token.
    qztest::writeFile(dir / "list", "good.txt " + name + "\n");
    Names out = {L"kept"};
    EXPECT_FALSE(readNameList(L"list", out));
    EXPECT_EQ(out, Names{L"kept"});
    std::map<std::wstring, std::int32_t> versions = {{L"kept", 1}};
    qztest::writeFile(dir / "versions", "good.txt 1 " + name + " 2\n");
    EXPECT_FALSE(QZPatcherUtil::parseFileVersionList(L"versions", versions));
    EXPECT_EQ(versions, (std::map<std::wstring, std::int32_t>{{L"kept", 1}}));
    // One error line from each reader, the first at level 3.
    ASSERT_EQ(rec.lines().size(), 2u);
    EXPECT_EQ(rec.lines()[0].level, 3);
    // Server text reaches the log with its control characters escaped.
    for (const auto& line : rec.lines()) {
      for (const wchar_t c : line.text) EXPECT_FALSE(c < 0x20 || c == 0x7F) << "raw control character logged";
    }
  }
  qztest::PatcherRecorder rec;
  qztest::writeFile(dir / "list", "bad\x1b[2Jname\x01\n");
  Names out;
  EXPECT_FALSE(readNameList(L"list", out));
  // ESC and 0x01 reach the log as the escapes \x1B and \x01.
  EXPECT_TRUE(rec.logged(3, L"bad\\x1B[2Jname\\x01")) << rec.dump();
  // 127 characters is the longest name accepted.
  qztest::writeFile(dir / "list", std::string(127, 'n'));
  EXPECT_TRUE(readNameList(L"list", out));
}

// A list file is read only up to a size bound: a larger one is refused (logged), the output kept.
TEST_F(ListFileTest, ListFilesLargerThanTheBoundAreRefused) {
  const std::string entry = "a.png 1\n";
  // A file of exactly kMaxListFileBytes: the entry at the start, spaces after it; one more space
  // puts it over the bound. readNameList reads the entry as two names, parseFileVersionList as one
  // name-version pair.
  std::string atBound(kMaxListFileBytes, ' ');
  atBound.replace(0, entry.size(), entry);
  for (const auto& [text, ok] : {std::pair{atBound, true}, std::pair{atBound + " ", false}}) {
    SCOPED_TRACE(text.size());
    qztest::PatcherRecorder rec;
    qztest::writeFile(dir / "list", text);
    Names names = {L"kept"};
    std::map<std::wstring, std::int32_t> versions = {{L"kept", 1}};
    EXPECT_EQ(readNameList(L"list", names), ok);
    EXPECT_EQ(QZPatcherUtil::parseFileVersionList(L"list", versions), ok);
    if (ok) {
      EXPECT_EQ(names, (Names{L"a.png", L"1"}));
      EXPECT_EQ(versions, (std::map<std::wstring, std::int32_t>{{L"a.png", 1}}));
    } else {
      EXPECT_EQ(names, Names{L"kept"});
      EXPECT_EQ(versions, (std::map<std::wstring, std::int32_t>{{L"kept", 1}}));
      EXPECT_TRUE(rec.logged(3, L"list file too large")) << rec.dump();
    }
  }
}

TEST_F(ListFileTest, FileVersionList) {
  // banner01.png appears twice and the first version, 7, is kept over the later 9; a negative
  // version is accepted.
  qztest::writeFile(dir / "ads_files", "banner01.png 7\nlogo.png\t12\r\nbanner01.png 9\nsub/x.bin -3\n");
  std::map<std::wstring, std::int32_t> out = {{L"stale", 1}};
  ASSERT_TRUE(QZPatcherUtil::parseFileVersionList(L"ads_files", out)) << report.dump();
  const std::map<std::wstring, std::int32_t> expected = {
      {L"banner01.png", 7}, {L"logo.png", 12}, {L"sub/x.bin", -3}};
  EXPECT_EQ(out, expected);

  struct Row {
    const char* text;
    const wchar_t* logPart;
  } rows[] = {
      {"a.png 1 b.png", L"no version for b.png"},
      {"a.png x1", L"bad version for a.png"},
      {"a.png 12abc", L"bad version for a.png"},
      {"a.png 2147483648", L"bad version for a.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    qztest::writeFile(dir / "ads_files", row.text);
    EXPECT_FALSE(QZPatcherUtil::parseFileVersionList(L"ads_files", out));
    EXPECT_EQ(out, expected) << "a refused list leaves the output as it was";
    EXPECT_TRUE(report.logged(3, row.logPart)) << report.dump();
  }
  // Like readNameList: a file that cannot be opened keeps the output.
  EXPECT_FALSE(QZPatcherUtil::parseFileVersionList(L"missing", out));
  EXPECT_EQ(out, expected);
}

}  // namespace
