// Starting programs with an argument vector in a working folder: the real /bin/sh and /bin/true are
// the programs (as programs, never as a shell around the start).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/ProcessStarter.h"
#include "Platform/ProcessTable.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

bool WaitForFile(const fs::path& path, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::error_code ec;
  while (!fs::exists(path, ec)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer finishes its line
  return true;
}

TEST(ProcessStarter, StartsWithItsArgumentsInTheWorkingFolder) {
  qztest::TempDir box;
  fs::create_directories(box / "work");
  // Leaked on purpose into the child unless the start closes it.
  const int open_fd = ::open((box / "held").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(open_fd, 3);
  const std::string script =
      "pwd > out.txt; printf '%s|%s\\n' \"$0\" \"$1\" >> out.txt; "
      "if [ -e /proc/self/fd/" + std::to_string(open_fd) + " ]; then echo leaked >> out.txt; fi; echo end >> out.txt";
  const platform::ProcessStartResult r =
      platform::startProcess("/bin/sh", {"game-name", "-c", script, "two words", "$(not run)"}, box / "work");
  ::close(open_fd);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_GT(r.pid, 0);
  ASSERT_TRUE(WaitForFile(box / "work" / "out.txt"));
  EXPECT_EQ(qztest::readFile(box / "work" / "out.txt"),
            fs::canonical(box / "work").string() + "\ntwo words|$(not run)\nend\n");
  // Reaped once it has ended: no zombie stays behind.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fs::exists("/proc/" + std::to_string(r.pid)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(r.pid)));
}

TEST(ProcessStarter, ARelativeProgramIsFoundFromTheCurrentFolder) {
  qztest::TempDir box;
  fs::create_directories(box / "bin64");
  fs::copy_file("/bin/sh", box / "bin64" / "prog");
  qztest::ScopedCurrentDir cwd(box.path());
  const platform::ProcessStartResult r =
      platform::startProcess("bin64/prog", {"bin64/prog", "-c", "pwd > here.txt"}, box / "bin64");
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_TRUE(WaitForFile(box / "bin64" / "here.txt"));
  EXPECT_EQ(qztest::readFile(box / "bin64" / "here.txt"), fs::canonical(box / "bin64").string() + "\n");
}

TEST(ProcessStarter, ReportsWhyAStartFailed) {
  qztest::TempDir box;
  qztest::writeFile(box / "plain.exe", "not a program");
  fs::permissions(box / "plain.exe", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  struct Row {
    fs::path program;
    fs::path folder;
    int error;
  } rows[] = {
      {box / "missing.exe", box.path(), ENOENT},
      {box / "plain.exe", box.path(), EACCES},
      {"/bin/true", box / "no-such-folder", ENOENT},
  };
  for (const Row& row : rows) {
    const platform::ProcessStartResult r = platform::startProcess(row.program, {}, row.folder);
    EXPECT_FALSE(r.started) << row.program;
    EXPECT_EQ(r.error, row.error) << row.program;
  }
}

}  // namespace
