// Atomic replacement of a file's content.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "Platform/AtomicFileWriter.h"
#include "tools/fixtures/TempDir.h"

namespace {

// Counts every entry, so a temporary file left next to the target would show as one extra.
size_t countEntries(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Empty content and embedded NUL bytes are written exactly, and after three writes only the target
// remains.
TEST(AtomicFileWriter, ReplacesContentAndLeavesNoTemporaryFile) {
  qztest::TempDir dir;
  const auto target = dir / "options.txt";
  EXPECT_EQ(platform::writeFileAtomically(target.string(), "first\n"), 0);
  EXPECT_EQ(qztest::readFile(target), "first\n");
  EXPECT_EQ(platform::writeFileAtomically(target.string(), ""), 0);
  EXPECT_EQ(qztest::readFile(target), "");
  EXPECT_EQ(platform::writeFileAtomically(target.string(), std::string("a\0b", 3)), 0);
  EXPECT_EQ(qztest::readFile(target), std::string("a\0b", 3));
  EXPECT_EQ(countEntries(dir.path()), 1u);
}

TEST(AtomicFileWriter, ALinkIsReplacedNotWrittenThrough) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "real.txt", "real");
  std::filesystem::create_symlink(dir / "real.txt", dir / "link.txt");
  // Writing through link.txt replaces the link with a regular file and leaves real.txt untouched.
  EXPECT_EQ(platform::writeFileAtomically((dir / "link.txt").string(), "new"), 0);
  EXPECT_EQ(qztest::readFile(dir / "real.txt"), "real");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ(qztest::readFile(dir / "link.txt"), "new");
}

TEST(AtomicFileWriter, FailuresLeaveTheTargetAlone) {
  qztest::TempDir dir;
  EXPECT_EQ(platform::writeFileAtomically((dir / "missing" / "x.txt").string(), "x"), ENOENT);
  // An empty path fails with ENOENT, just like a path into a missing folder.
  EXPECT_EQ(platform::writeFileAtomically("", "x"), ENOENT);
  // A folder where the file should be: the rename fails and the temporary file is removed.
  std::filesystem::create_directory(dir / "taken");
  qztest::writeFile(dir / "taken" / "inside", "i");
  // Only a non-zero result is required, because the errno for renaming onto a folder is up to the
  // system.
  EXPECT_NE(platform::writeFileAtomically((dir / "taken").string(), "x"), 0);
  EXPECT_EQ(qztest::readFile(dir / "taken" / "inside"), "i");
  EXPECT_EQ(countEntries(dir.path()), 1u);
}

}  // namespace
