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

void writeThrough(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct OpenCase {
  const char* name;
  // Puts something at `at` (the path opened); `outside` is a file beside it with "outside".
  std::function<void(const fs::path& at, const fs::path& outside)> plant;
  WriteOpen how;
  bool linkRemoved;
  std::string contentAfterWrite;  // of the file at `at` after writing "new"
};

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
};

class NoFollowOpenTest : public testing::TestWithParam<OpenCase> {};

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

INSTANTIATE_TEST_SUITE_P(Cases, NoFollowOpenTest, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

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
  EXPECT_EQ(platform::changeFileMode(file.string(), [](unsigned mode) { return mode | 0111u; }), 0);
  EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0755u);

  fs::create_symlink(outside, dir / "link");
  EXPECT_EQ(platform::changeFileMode((dir / "link").string(), [](unsigned) { return 0777u; }), ELOOP);
  EXPECT_EQ(static_cast<unsigned>(fs::status(outside).permissions()), 0644u) << "the link's target was changed";
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link")));
}

}  // namespace
