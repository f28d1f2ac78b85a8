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

// Many files are flushed with one flush of their file system only where syncfs reports
// write-back errors (Linux 5.8 on); on an older kernel, or one whose release cannot be read, every
// file is flushed on its own.
TEST(FileFlush, OneFlushOfTheFileSystemOnlyWhereItReportsWriteBackErrors) {
  const struct {
    size_t files;
    const char* release;
    bool whole;
  } rows[] = {
      {200, "5.8.0", true},          {200, "5.10.0-23-amd64", true}, {200, "6.1.0-13-amd64", true},
      {200, "10.0", true},           {64, "5.8", true},              {63, "6.1.0", false},
      {200, "5.7.19-arch1-1", false}, {200, "5.4.0-150-generic", false}, {200, "4.19.0", false},
      {200, "3.10.0-1160.el7", false}, {200, "5", false},             {200, "", false},
      {200, "unknown", false},       {200, "5.x", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(platform::flushesWholeFileSystem(row.files, row.release), row.whole)
        << row.files << " files on " << row.release;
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
