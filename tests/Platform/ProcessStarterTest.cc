// The program starter: returns at once without waiting for the program, starts it in the given
// folder with exactly the given arguments (no shell reads them), hands it no descriptor beyond the
// standard three, collects its end (no zombie is left), and fails clearly for a missing program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/ProcessStarter.h"
#include "Platform/ProcessTable.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits up to timeoutMs for `done`.
template <typename Done>
bool WaitFor(Done done, int timeout_ms = 5000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether /proc still lists the process (a zombie is listed until its end is collected).
bool Listed(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }

TEST(ProcessStarter, StartsWithoutWaitingAndCollectsTheEnd) {
  const auto started = Clock::now();
  std::string error;
  const int pid = platform::getProcessStarter()->start({"/bin/sleep", {"0.3"}, {}}, &error);
  ASSERT_GT(pid, 0) << error;
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_TRUE(Listed(pid));
  // Once it has ended nothing of it is left: its end was collected.
  EXPECT_TRUE(WaitFor([&] { return !Listed(pid); })) << "the ended program stays a zombie";
}

TEST(ProcessStarter, ArgumentsAndWorkingFolderAreTakenAsGiven) {
  qztest::TempDir dir;
  fs::create_directories(dir / "work");
  // Text that a shell would expand or split stays one argument.
  const std::string name = "a b;$(touch pwned)*'";
  std::string error;
  const int pid = platform::getProcessStarter()->start({"/usr/bin/touch", {name}, dir / "work"}, &error);
  ASSERT_GT(pid, 0) << error;
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir / "work" / name); }));
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / name));
}

TEST(ProcessStarter, OnlyTheStandardDescriptorsAreHandedOn) {
  qztest::TempDir dir;
  // A descriptor of this program that is not marked close-on-exec.
  const int fd = ::open((dir / "secret").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const int high = ::dup2(fd, 77);
  ASSERT_EQ(high, 77);
  std::string error;
  // ls lists its own descriptors into a file of the folder (through /bin/sh's redirection).
  const int pid = platform::getProcessStarter()->start({"/bin/sh", {"-c", "ls /proc/self/fd > fds"}, dir.path()}, &error);
  ASSERT_GT(pid, 0) << error;
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir / "fds") && fs::file_size(dir / "fds") > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string listed = qztest::readFile(dir / "fds");
  EXPECT_EQ(listed.find("77"), std::string::npos) << listed;
  ::close(fd);
  ::close(high);
}

TEST(ProcessStarter, AMissingProgramFailsWithAReason) {
  qztest::TempDir dir;
  std::string error;
  EXPECT_EQ(platform::getProcessStarter()->start({dir / "TREL.exe", {}, {}}, &error), -1);
  EXPECT_NE(error.find("TREL.exe"), std::string::npos) << error;
  EXPECT_EQ(platform::getProcessStarter()->start({"", {}, {}}, &error), -1);
  // A bare name is never looked for on the search path: "sleep" is not in the working folder.
  EXPECT_EQ(platform::getProcessStarter()->start({"sleep", {"1"}, dir.path()}, &error), -1);
}

}  // namespace
