// Opening a file for writing and changing its permissions without following a planted link.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "Platform/NoFollowFile.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::WriteOpen;

// ASSERT_EQ in a void helper only ends the helper, so a short write fails the test while the
// caller still closes the descriptor and checks the files.
void writeThrough(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// One row of the parameterised open test: what to plant at the path, the WriteOpen mode, whether
// the open must report a removed link, and the bytes expected once "new" is written.
struct OpenCase {
  const char* name;
  // Puts something at `at` (the path opened); `outside` is a file beside it with "outside".
  std::function<void(const fs::path& at, const fs::path& outside)> plant;
  WriteOpen how;
  bool linkRemoved;
  std::string contentAfterWrite;  // of the file at `at` after writing "new"
};

// Keep appends to what stays at the path, so a hard link to `outside` becomes a copy first
// ("outside" + "new" = "outsidenew"), while Truncate starts empty; the symbolic links and the FIFO
// are replaced and reported through linkRemoved, the hard links are not.
const OpenCase kOpenCases[] = {
    {"MissingFileIsCreated", [](const fs::path&, const fs::path&) {}, WriteOpen::Truncate, false, "new"},
    {"FileIsTruncated", [](const fs::path& at, const fs::path&) { qztest::writeFile(at, "old bytes"); },
     WriteOpen::Truncate, false, "new"},
    {"FileIsKeptAndAppended", [](const fs::path& at, const fs::path&) { qztest::writeFile(at, "old "); },
     WriteOpen::Keep, false, "old new"},
    {"LinkToAFileIsReplaced", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
     WriteOpen::Keep, true, "new"},
    {"DanglingLinkIsReplaced",
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside.parent_path() / "nowhere", at); },
     WriteOpen::Truncate, true, "new"},
    {"FifoIsReplaced", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
     WriteOpen::Truncate, true, "new"},
    // A hard link to a file elsewhere: emptied or appended to in place, the other name would change.
    {"HardLinkIsReplacedByAnEmptyFile",
     [](const fs::path& at, const fs::path& outside) { fs::create_hard_link(outside, at); }, WriteOpen::Truncate,
     false, "new"},
    {"HardLinkIsReplacedByACopy",
     [](const fs::path& at, const fs::path& outside) { fs::create_hard_link(outside, at); }, WriteOpen::Keep,
     false, "outsidenew"},
};

class NoFollowOpenTest : public testing::TestWithParam<OpenCase> {};

// Whatever was planted, the path ends as a file of its own: no symlink remains, `outside` keeps
// its bytes and the dangling link's target "nowhere" is never created.
TEST_P(NoFollowOpenTest, WritesAFileOfItsOwnAndNeverThroughALink) {
  const OpenCase& c = GetParam();
  qztest::TempDir dir;
  const fs::path at = dir / "download";
  const fs::path outside = dir / "outside.txt";
  qztest::writeFile(outside, "outside");
  c.plant(at, outside);
  const platform::OpenedForWriting opened = platform::openForWriting(at.string(), c.how);
  ASSERT_GE(opened.fd, 0) << opened.error;
  EXPECT_EQ(opened.linkRemoved, c.linkRemoved);
  writeThrough(opened.fd, "new");
  ::close(opened.fd);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(at)));
  EXPECT_EQ(qztest::readFile(at), c.contentAfterWrite);
  EXPECT_EQ(qztest::readFile(outside), "outside");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// Each row's name becomes the test name, so names must be unique and made only of letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, NoFollowOpenTest, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// A directory is not replaced the way a FIFO is: the call fails with a nonzero error and the
// folder stays.
TEST(NoFollowFile, FolderIsRefused) {
  qztest::TempDir dir;
  fs::create_directory(dir / "folder");
  const platform::OpenedForWriting opened = platform::openForWriting((dir / "folder").string(), WriteOpen::Truncate);
  EXPECT_LT(opened.fd, 0);
  EXPECT_NE(opened.error, 0);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(NoFollowFile, ModeChangeWorksOnTheFileAndRefusesALink) {
  qztest::TempDir dir;
  const fs::path file = dir / "tool";
  const fs::path outside = dir / "outside.txt";
  qztest::writeFile(file, "x");
  qztest::writeFile(outside, "outside");
  fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
  fs::permissions(outside, fs::perms(0644), fs::perm_options::replace);
  // changeFileMode passes the current permission bits to the function and applies its result: 0644
  // | 0111 = 0755.
  EXPECT_EQ(platform::changeFileMode(file.string(), [](unsigned mode) { return mode | 0111u; }), 0);
  EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0755u);

  fs::create_symlink(outside, dir / "link");
  // On a symbolic link the call returns ELOOP, and the target keeps 0644 although the function
  // would give 0777.
  EXPECT_EQ(platform::changeFileMode((dir / "link").string(), [](unsigned) { return 0777u; }), ELOOP);
  EXPECT_EQ(static_cast<unsigned>(fs::status(outside).permissions()), 0644u) << "the link's target was changed";
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link")));

  // A file with another name: the mode would change for the other name too.
  fs::create_hard_link(outside, dir / "hard");
  EXPECT_EQ(platform::changeFileMode((dir / "hard").string(), [](unsigned) { return 0755u; }), EMLINK);
  EXPECT_EQ(static_cast<unsigned>(fs::status(outside).permissions()), 0644u) << "the other name's mode was changed";
}

// With WriteOpen::Existing a file sharing its data with another name is swapped for a private copy
// (sharedReplaced), so "ab" at offset 0 gives "ab345678" under "meta" while `outside` keeps
// "12345678"; a missing path is not created but fails with ENOENT.
TEST(NoFollowFile, InPlaceUpdateOfAFileWithOtherNamesWritesACopy) {
  qztest::TempDir dir;
  const fs::path outside = dir / "outside.txt";
  qztest::writeFile(outside, "12345678");
  fs::create_hard_link(outside, dir / "meta");
  const platform::OpenedForWriting opened = platform::openForWriting((dir / "meta").string(), WriteOpen::Existing);
  ASSERT_GE(opened.fd, 0) << opened.error;
  EXPECT_TRUE(opened.sharedReplaced);
  ASSERT_EQ(::pwrite(opened.fd, "ab", 2, 0), 2);
  ::close(opened.fd);
  EXPECT_EQ(qztest::readFile(dir / "meta"), "ab345678");
  EXPECT_EQ(qztest::readFile(outside), "12345678");
  EXPECT_EQ(platform::openForWriting((dir / "missing").string(), WriteOpen::Existing).error, ENOENT);
}

// Paths inside the current folder (the game folder) by both ways of resolving them: no link on the
// way is followed, whatever the operation; `outside` (where the links point) stays as it was.
class BeneathTest : public testing::TestWithParam<bool> {
 protected:
  // The parameter picks the way of resolving paths for the whole test (true is the folder walk,
  // false openat2); TearDown sets it back to false for later tests.
  void SetUp() override {
    platform::useFolderWalkForTest(GetParam());
    fs::create_directories(game / "patch_temp");
    fs::create_directories(outside);
    qztest::writeFile(outside / "3.QZP", "outside patch");
    qztest::writeFile(game / "patch_temp" / "2.QZP", "own");
  }
  void TearDown() override { platform::useFolderWalkForTest(false); }
  // patch_temp swapped for a link to the outside folder.
  void swapFolder() {
    // Moving the real folder aside first keeps 2.QZP reachable as moved/2.QZP, while the name
    // patch_temp becomes a link to `outside`.
    fs::rename(game / "patch_temp", game / "moved");
    fs::create_directory_symlink(outside, game / "patch_temp");
  }
  // Nothing may be written into `outside` or created there: 3.QZP keeps its text and must be the
  // only entry.
  void expectOutsideUnchanged() {
    EXPECT_EQ(qztest::readFile(outside / "3.QZP"), "outside patch");
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(outside)) entries += e.path().filename() == "3.QZP" ? 0 : 1;
    EXPECT_EQ(entries, 0u);
  }

  qztest::TempDir box;
  fs::path game = box / "game";
  fs::path outside = box / "outside";
  // Members are built in declaration order, so box exists before cwd; the comma expression creates
  // the game folder before ScopedCurrentDir enters it, and SetUp runs afterwards, so relative
  // paths resolve from the game folder.
  qztest::ScopedCurrentDir cwd{(fs::create_directories(box / "game"), box / "game")};
};

// Relative paths and an absolute path inside the game folder work, while a path climbing out
// through ".." is refused with EXDEV.
TEST_P(BeneathTest, EveryOperationInsideWorks) {
  EXPECT_EQ(platform::makeFolder("patch_temp/sub"), 0);
  const platform::OpenedForWriting w = platform::openForWriting("patch_temp/sub/a", WriteOpen::Truncate);
  ASSERT_GE(w.fd, 0) << w.error;
  ::close(w.fd);
  EXPECT_EQ(platform::renameEntry("patch_temp/sub/a", "patch_temp/b"), 0);
  EXPECT_EQ(platform::entryKind("patch_temp/b"), platform::EntryKind::File);
  std::string bytes;
  EXPECT_EQ(platform::readFileBytes((game / "patch_temp" / "2.QZP").string(), bytes), 0) << "absolute inside";
  EXPECT_EQ(bytes, "own");
  EXPECT_EQ(platform::removeFileEntry("patch_temp/b"), 0);
  EXPECT_EQ(platform::entryKind("patch_temp/b"), platform::EntryKind::Missing);
  EXPECT_EQ(platform::openForReading("../outside/3.QZP").error, EXDEV);
}

// Every operation, by relative and by absolute path, stops at the swapped link with ELOOP,
// including a rename whose destination lies behind it; entryKind calls the path Unreachable while
// patch_temp itself reads as Link.
TEST_P(BeneathTest, AFolderSwappedForALinkIsNeverFollowed) {
  swapFolder();
  const std::string abs = (game / "patch_temp" / "3.QZP").string();
  for (const std::string& path : {std::string("patch_temp/3.QZP"), abs}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::openForWriting(path, WriteOpen::Keep).error, ELOOP);
    EXPECT_EQ(platform::openForWriting(path, WriteOpen::Truncate).error, ELOOP);
    EXPECT_EQ(platform::openForReading(path).error, ELOOP);
    std::string bytes;
    EXPECT_EQ(platform::readFileBytes(path, bytes), ELOOP);
    EXPECT_EQ(platform::changeFileMode(path, [](unsigned) { return 0777u; }), ELOOP);
    EXPECT_EQ(platform::removeFileEntry(path), ELOOP);
    EXPECT_EQ(platform::renameEntry(path, "x"), ELOOP);
    EXPECT_EQ(platform::renameEntry("moved/2.QZP", path), ELOOP);
    EXPECT_EQ(platform::makeFolder("patch_temp/new"), ELOOP);
    EXPECT_EQ(platform::entryKind(path), platform::EntryKind::Unreachable);
    expectOutsideUnchanged();
  }
  EXPECT_EQ(platform::entryKind("patch_temp"), platform::EntryKind::Link);
}

INSTANTIATE_TEST_SUITE_P(Resolution, BeneathTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "FolderWalk" : "Openat2");
                         });

// Reading opens only regular files: a FIFO is refused with EINVAL, a link with ELOOP, a folder
// with EISDIR.
TEST(NoFollowFile, ReadingRefusesAnythingButAFileWithoutBlocking) {
  qztest::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  qztest::writeFile(dir / "outside.txt", "outside");
  fs::create_symlink(dir / "outside.txt", dir / "link");
  fs::create_directory(dir / "folder");
  // A FIFO without a writer: a blocking open would wait for ever.
  EXPECT_EQ(platform::openForReading((dir / "fifo").string()).error, EINVAL);
  EXPECT_EQ(platform::openForReading((dir / "link").string()).error, ELOOP);
  EXPECT_EQ(platform::openForReading((dir / "folder").string()).error, EISDIR);
  int error = 0;
  // openStreamForReading returns nullptr and puts the errno in its out pointer on failure; for a
  // regular file it returns a stream that the caller closes.
  EXPECT_EQ(platform::openStreamForReading((dir / "fifo").string(), &error), nullptr);
  EXPECT_EQ(error, EINVAL);
  std::FILE* stream = platform::openStreamForReading((dir / "outside.txt").string(), &error);
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
}

}  // namespace
