// Flushing and removing many files: a few files and many (flushed through their file system) give
// the same answers, and a file that cannot be flushed or removed is named.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileFlush.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> writeFiles(const fs::path& folder, size_t count) {
  std::vector<fs::path> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(folder / ("f" + std::to_string(i)));
    qztest::writeFile(files.back(), std::string(1000 + i, 'x'));
  }
  return files;
}

TEST(FileFlush, FlushesAFewFilesAndManyAndNamesTheOneThatFails) {
  for (size_t count : {size_t{3}, size_t{200}}) {
    SCOPED_TRACE(std::to_string(count) + " files");
    qztest::TempDir dir;
    std::vector<fs::path> files = writeFiles(dir.path(), count);
    fs::path failed;
    EXPECT_EQ(platform::flushFiles(files, &failed), 0);
    EXPECT_TRUE(failed.empty());

    // A missing file, and a link (never flushed through), each fail and are named.
    const fs::path missing = dir / "missing";
    const fs::path link = dir / "link";
    fs::create_symlink(files[0], link);
    for (const auto& [bad, error] : {std::pair{missing, ENOENT}, std::pair{link, ELOOP}}) {
      std::vector<fs::path> withBad = files;
      withBad.insert(withBad.begin() + static_cast<std::ptrdiff_t>(count / 2), bad);
      failed.clear();
      EXPECT_EQ(platform::flushFiles(withBad, &failed), error);
      EXPECT_EQ(failed, bad);
    }
    EXPECT_EQ(platform::flushFiles({}, &failed), 0);
  }
}

TEST(FileFlush, RemovesFilesAndNamesTheOneThatCannotBe) {
  qztest::TempDir dir;
  std::vector<fs::path> files = writeFiles(dir.path(), 50);
  files.push_back(dir / "never-there");  // a missing file is no error
  fs::path failed;
  EXPECT_EQ(platform::removeFiles(files, &failed), 0);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;

  fs::create_directories(dir / "folder/inside");
  const std::vector<fs::path> withFolder = {dir / "folder"};
  EXPECT_NE(platform::removeFiles(withFolder, &failed), 0);
  EXPECT_EQ(failed, dir / "folder");
  EXPECT_TRUE(fs::exists(dir / "folder/inside"));
}

}  // namespace
