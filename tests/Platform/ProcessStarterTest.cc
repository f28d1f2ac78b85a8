// Starting programs. The replaceable starter: returns at once without waiting for the program, starts it in the given
// folder with exactly the given arguments (no shell reads them), hands it no descriptor beyond the
// standard three, collects its end (no zombie is left), and fails clearly for a missing program.
// startProcess under it: argv[0] as given, a relative program from the current folder, the errno of
// a failed start; the real /bin/sh and /bin/true are the programs (never a shell around the start).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/ProcessStarter.h"
#include "Platform/ProcessTable.h"
#include "tools/fixtures/TempDir.h"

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

TEST(StartProcess, StartsWithItsArgumentsInTheWorkingFolder) {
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

TEST(StartProcess, ARelativeProgramIsFoundFromTheCurrentFolder) {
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

TEST(StartProcess, ReportsWhyAStartFailed) {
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
