// The error reporter stand-in ("TREL.exe"), run as the launcher starts it: in the game folder,
// without arguments. It packs the launcher's logs (the folder's and the start-up logs of "../Log")
// into one gzip-compressed tar archive there, skips links, and writes nothing without logs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kReporter = fs::path(QZ_BINARY_DIR) / "bin" / "TREL.exe";

// The archive's entries (name -> bytes); empty when it cannot be read.
std::map<std::string, std::string> ReadTarGz(const fs::path& archive) {
  std::map<std::string, std::string> entries;
  gzFile in = gzopen(archive.c_str(), "rb");
  if (!in) return entries;
  std::string bytes;
  char buffer[65536];
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  gzclose(in);
  for (size_t at = 0; at + 512 <= bytes.size();) {
    const std::string name(bytes.c_str() + at);
    if (name.empty()) break;  // the end blocks
    EXPECT_EQ(bytes.compare(at + 257, 5, "ustar"), 0);
    const size_t size = std::strtoull(bytes.substr(at + 124, 12).c_str(), nullptr, 8);
    entries[name] = bytes.substr(at + 512, size);
    at += 512 + (size + 511) / 512 * 512;
  }
  return entries;
}

std::vector<fs::path> Reports(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("ErrorReport_", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

TEST(ErrorReporter, PacksTheLaunchersLogsIntoOneArchive) {
  qztest::TempDir box;
  const fs::path game = box / "game";
  fs::create_directories(game);
  fs::create_directories(box / "Log");
  qztest::writeFile(game / "update.log", "patch log\n");
  qztest::writeFile(game / "console.log", std::string(1500, 'c'));
  qztest::writeFile(game / "service.ini", "[SERVICE]\n");  // not a log
  qztest::writeFile(box / "Log" / "StartupLog_202401010000.log", "start\n");
  qztest::writeFile(box / "secret.txt", "not for the report");
  fs::create_symlink(box / "secret.txt", game / "linked.log");
  {
    qztest::ScopedCurrentDir cwd(game);
    ASSERT_EQ(qztest::runProgram({kReporter.string()}), 0);
  }
  const std::vector<fs::path> reports = Reports(game);
  ASSERT_EQ(reports.size(), 1u);
  const std::string name = reports[0].filename().string();
  EXPECT_EQ(name.size(), std::string("ErrorReport_20240101_000000.tar.gz").size()) << name;
  EXPECT_EQ(name.substr(name.size() - 7), ".tar.gz");
  const auto entries = ReadTarGz(reports[0]);
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"update.log", "patch log\n"},
                                                         {"console.log", std::string(1500, 'c')},
                                                         {"Log/StartupLog_202401010000.log", "start\n"}}));
}

TEST(ErrorReporter, WithoutLogsWritesNothing) {
  qztest::TempDir box;
  qztest::ScopedCurrentDir cwd(box.path());
  EXPECT_EQ(qztest::runProgram({kReporter.string()}), 1);
  EXPECT_TRUE(fs::is_empty(box.path()));
}

}  // namespace
