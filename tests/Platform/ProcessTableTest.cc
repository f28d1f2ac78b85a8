/*
 * Tests the process table. imageNameFromProc takes a name from the executable link's text, else
 * the command line. Listing includes this process and survives processes vanishing meanwhile, and
 * the table refuses to end itself or pid 0. waitForEnd and terminate are checked on children
 * started here.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/ProcessTable.h"
#include "tools/fixtures/RunProgram.h"

namespace {

// The executable link's file name wins, with a trailing " (deleted)" dropped; without it the file
// name of the command line's first NUL-ended field is used; with neither the name is empty.
TEST(ProcessTable, ImageNameComesFromTheExecutableLinkThenArgv0) {
  using namespace std::string_literals;
  struct Row {
    std::string exe;
    std::string cmdline;
    std::string want;
  } rows[] = {
      {"/opt/game/StonemarrowLauncher.exe", "sleep\0" "30\0"s, "StonemarrowLauncher.exe"},
      {"/opt/game/Old Launcher.exe (deleted)", "", "Old Launcher.exe"},
      {"", "/usr/bin/a-very-long-process-name-beyond-comm\0--x\0"s, "a-very-long-process-name-beyond-comm"},
      {"", "plain\0"s, "plain"},
      {"", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::imageNameFromProc(row.exe, row.cmdline), row.want) << row.exe;
}

TEST(ProcessTable, ListsThisProcessButNeverLetsItEndItself) {
  auto table = platform::getProcessTable();
  std::vector<platform::ProcessEntry> entries;
  ASSERT_TRUE(table->list(entries));
  const int self = static_cast<int>(getpid());
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.pid == self; });
  ASSERT_NE(it, entries.end());
  EXPECT_EQ(it->imageName, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  EXPECT_FALSE(table->canTerminate(self));
  EXPECT_FALSE(table->terminate(self));
  EXPECT_FALSE(table->canTerminate(0));
}

TEST(ProcessTable, WaitCountsAnUnreapedChildAsEnded) {
  const pid_t pid = qztest::startProgram({"true"}, {}, "/dev/null");
  ASSERT_GT(pid, 0);
  auto table = platform::getProcessTable();
  // waitpid must still collect the child afterwards, so waitForEnd counts it as ended without
  // reaping it.
  EXPECT_EQ(table->waitForEnd(pid, 5000), platform::ProcessWait::Ended);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

TEST(ProcessTable, WaitTimesOutOnARunningProcess) {
  const pid_t pid = qztest::startProgram({"sleep", "30"}, {}, "/dev/null");
  ASSERT_GT(pid, 0);
  auto table = platform::getProcessTable();
  EXPECT_EQ(table->waitForEnd(pid, 50), platform::ProcessWait::TimedOut);
  EXPECT_TRUE(table->terminate(pid));
  EXPECT_EQ(table->waitForEnd(pid, 5000), platform::ProcessWait::Ended);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  // terminate kills with SIGKILL, as the status collected by waitpid shows.
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// Processes that end while the table is read (their /proc files then fail to read) are skipped,
// never an exception out of the listing.
TEST(ProcessTable, ListingSurvivesProcessesEndingMeanwhile) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  // Four threads keep starting and ending short programs while the table is listed 300 times.
  for (int t = 0; t < 4; ++t) {
    churn.emplace_back([&] {
      while (!stop) qztest::runProgram({"true"});
    });
  }
  auto table = platform::getProcessTable();
  std::vector<platform::ProcessEntry> entries;
  for (int i = 0; i < 300; ++i) EXPECT_NO_THROW(table->list(entries));
  stop = true;
  for (auto& t : churn) t.join();
}

}  // namespace
