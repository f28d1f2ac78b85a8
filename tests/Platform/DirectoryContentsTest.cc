// Emptying a folder without following links.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "Platform/DirectoryContents.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Links inside the tree (to a file, to a folder and dangling) are removed as entries and their
// targets are never entered. With true the tree folder itself is gone afterwards.
TEST(DirectoryContents, RecursiveRemovalKeepsLinkTargets) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "outside" / "keep", "k");
  qztest::writeFile(dir / "tree" / ".a" / ".b" / ".c", "c");
  fs::create_symlink(dir / "outside" / "keep", dir / "tree" / ".a" / "file-link");
  fs::create_directory_symlink(dir / "outside", dir / "tree" / ".a" / ".b" / "dir-link");
  fs::create_symlink(dir / "nowhere", dir / "tree" / "dangling");
  EXPECT_EQ(platform::removeDirectoryContents((dir / "tree").string(), true), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_EQ(qztest::readFile(dir / "outside" / "keep"), "k");
}

TEST(DirectoryContents, Errors) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "file", "f");
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  EXPECT_EQ(platform::removeDirectoryContents((dir / "missing").string(), true), ENOENT);
  EXPECT_EQ(platform::removeDirectoryContents((dir / "file").string(), true), ENOTDIR);
  EXPECT_EQ(platform::removeDirectoryContents("", true), ENOENT);
  // A symlink to a folder is refused rather than followed, with ELOOP or ENOTDIR depending on how
  // the system reports opening it without following links. Both the link and its target survive.
  const int linkResult = platform::removeDirectoryContents((dir / "alias").string(), true);
  EXPECT_TRUE(linkResult == ELOOP || linkResult == ENOTDIR) << linkResult;
  EXPECT_TRUE(fs::is_directory(dir / "real"));
  EXPECT_TRUE(fs::is_symlink(dir / "alias"));
}

}  // namespace
