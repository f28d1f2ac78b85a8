/*
 * Checks the file helpers against real files in a temporary folder. The helpers are: pack file
 * names written from an index into a caller's buffer, the folder part of a path, deleting a file
 * or folder, one-level folder creation, INI value reading and case-insensitive lookup of a file by
 * name. Each row table pairs an input with the expected result, and null inputs are expected to
 * fail or give empty text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "Foundation/FileUtil.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The name is "QZD", then the index's absolute value padded to five digits, then ".QZZ". The
// magnitude must be from 1 to 99999, so -7 gives "QZD00007.QZZ" while 0, 100000, INT_MIN and
// INT_MAX fail. The count must hold 12 characters plus the terminator, so it must be at least 13.
TEST(FileUtil, MakePackFileName) {
  struct Row {
    int index;
    unsigned count;
    const wchar_t* want;  // null: fails and leaves the buffer untouched
  } rows[] = {
      {1, 13, L"QZD00001.QZZ"},     {99999, 13, L"QZD99999.QZZ"}, {-7, 13, L"QZD00007.QZZ"},
      {12345, 64, L"QZD12345.QZZ"}, {0, 13, nullptr},             {100000, 13, nullptr},
      {-100000, 13, nullptr},       {INT_MIN, 13, nullptr},       {INT_MAX, 13, nullptr},
      // The name is 12 characters: a buffer of 12 would cut it to "QZD00001.QZ", so it fails.
      {1, 12, nullptr},             {1, 11, nullptr},             {1, 0, nullptr},
  };
  for (const Row& row : rows) {
    wchar_t buffer[64];
    // Prefilling with '#' tells an untouched buffer apart from a written one, because a failure
    // must write nothing.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    const bool ok = qz::makePackFileName(row.index, buffer, row.count);
    EXPECT_EQ(ok, row.want != nullptr) << row.index << "/" << row.count;
    if (row.want) EXPECT_EQ(std::wstring(buffer), row.want);
    else EXPECT_EQ(buffer[0], L'#') << row.index << "/" << row.count;
  }
  EXPECT_FALSE(qz::makePackFileName(1, nullptr, 13));
}

// The result is the text before the last '/'; only when there is no '/' does the last '\\' count.
// A path with no separator is returned whole, "/x" gives "", and a null pointer gives "".
TEST(FileUtil, GetDirectoryPart) {
  struct Row {
    const char* path;
    const char* want;
  } rows[] = {
      {"a/b\\c", "a"},  // the last '/' wins over a later '\\'
      {"a\\b\\c", "a\\b"}, {"abc", "abc"}, {"/x", ""}, {"a/b/", "a/b"}, {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(qz::getDirectoryPart(row.path), row.want) << row.path;
    EXPECT_EQ(qz::getDirectoryPart(std::string(row.path)), row.want) << row.path;
  }
  EXPECT_EQ(qz::getDirectoryPart(static_cast<const char*>(nullptr)), "");
}

// A symlink to a folder is made so the test can show the link is removed without following it.
TEST(FileUtil, DeleteFileOrDirectory) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "file", "x");
  fs::create_directory(dir / "empty");
  qztest::writeFile(dir / "full/inner", "x");
  qztest::writeFile(dir / "target/keep", "x");
  fs::create_directory_symlink(dir / "target", dir / "link");

  EXPECT_TRUE(qz::deleteFileOrDirectory((dir / "file").wstring().c_str()));
  EXPECT_FALSE(fs::exists(dir / "file"));
  EXPECT_TRUE(qz::deleteFileOrDirectory((dir / "empty").wstring().c_str()));
  EXPECT_FALSE(fs::exists(dir / "empty"));
  // A folder that still holds files fails and stays.
  EXPECT_FALSE(qz::deleteFileOrDirectory((dir / "full").wstring().c_str()));
  EXPECT_TRUE(fs::exists(dir / "full/inner"));
  // A link to a folder is decided by the link itself: the link goes, the folder stays.
  EXPECT_TRUE(qz::deleteFileOrDirectory((dir / "link").wstring().c_str()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_TRUE(fs::exists(dir / "target/keep"));
  EXPECT_FALSE(qz::deleteFileOrDirectory((dir / "missing").wstring().c_str()));
  EXPECT_FALSE(qz::deleteFileOrDirectory(nullptr));
}

// Creation fails when the folder exists, when the parent is missing (creating nothing), or for an
// empty path.
TEST(FileUtil, CreateDirectoryIsOneLevel) {
  qztest::TempDir dir;
  EXPECT_TRUE(qz::createDirectory((dir / "new").wstring().c_str()));
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  EXPECT_FALSE(qz::createDirectory((dir / "new").wstring().c_str()));  // exists
  EXPECT_FALSE(qz::createDirectory((dir / "no/such").wstring().c_str()));
  EXPECT_FALSE(fs::exists(dir / "no"));
  EXPECT_FALSE(qz::createDirectory(L""));
}

// The return value is the number of characters copied, 2 for "KR" and 4 for the default "dflt".
// The spaces around '=' are not part of the value.
TEST(FileUtil, GetProfileStringReadsThroughThePlatformReader) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "service.ini", "[SERVICE]\nTYPE = KR\n");
  const std::wstring file = (dir / "service.ini").wstring();
  wchar_t buffer[256];
  EXPECT_EQ(qz::getProfileString(L"SERVICE", L"TYPE", L"", buffer, 256, file.c_str()), 2u);
  EXPECT_EQ(std::wstring(buffer), L"KR");
  EXPECT_EQ(qz::getProfileString(L"SERVICE", L"NONE", L"dflt", buffer, 256, file.c_str()), 4u);
  EXPECT_EQ(std::wstring(buffer), L"dflt");
}

// A match ignores case but returns the name as it is on disk, joined to the folder with '/'. A
// folder of a matching name or a missing folder gives empty text.
TEST(FileUtil, FindFileIgnoreCase) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "Service.ini", "x");
  fs::create_directory(dir / "resource.ini");  // a folder never counts as the file
  const std::wstring folder = dir.path().wstring();
  EXPECT_EQ(qz::findFileIgnoreCase(folder, L"Service.ini"), folder + L"/Service.ini");
  EXPECT_EQ(qz::findFileIgnoreCase(folder, L"service.ini"), folder + L"/Service.ini");
  EXPECT_EQ(qz::findFileIgnoreCase(folder, L"SERVICE.INI"), folder + L"/Service.ini");
  EXPECT_EQ(qz::findFileIgnoreCase(folder, L"Resource.ini"), L"");
  EXPECT_EQ(qz::findFileIgnoreCase(folder + L"/missing", L"service.ini"), L"");
}

}  // namespace
