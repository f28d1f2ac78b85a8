#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Platform/ProcessTable.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

extern char** environ;

namespace {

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
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// Processes that end while the table is read (their /proc files then fail to read) are skipped,
// never an exception out of the listing.
TEST(ProcessTable, ListingSurvivesProcessesEndingMeanwhile) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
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

TEST(ProcessTable, AProcessScopeIsOneWholeEntryOfTheEnvironment) {
  using namespace std::string_literals;
  struct Row {
    std::string environment;
    bool inScope;
  } rows[] = {
      {"HOME=/h\0QZ_PROCESS_SCOPE=run-7\0PATH=/bin\0"s, true},
      {"QZ_PROCESS_SCOPE=run-7"s, true},  // the last entry without its NUL
      {"QZ_PROCESS_SCOPE=run-70\0"s, false},
      {"QZ_PROCESS_SCOPE=run\0"s, false},
      {"XQZ_PROCESS_SCOPE=run-7\0"s, false},
      {"A=QZ_PROCESS_SCOPE=run-7\0"s, false},
      {"QZ_PROCESS_SCOPE=\0"s, false},
      {""s, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::environmentHasProcessScope(row.environment, "run-7"), row.inScope) << row.environment;
  }
}

// Where a test cannot have a private PID namespace it runs in a process scope: the table sees, and
// may end, only the processes that carry the scope, never a process of the user's that does not.
TEST(ProcessTable, AProcessScopeHidesAndSparesEveryProcessOutsideIt) {
  const std::string scope = "scope-test-" + std::to_string(getpid());
  ASSERT_EQ(setenv(platform::kProcessScopeVariable, scope.c_str(), 1), 0);
  const auto spawnSleep = [](char** envp) {
    pid_t pid = 0;
    char arg0[] = "sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    return posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, envp) == 0 ? pid : -1;
  };
  const pid_t inside = spawnSleep(environ);
  char path[] = "PATH=/usr/bin:/bin";
  char* bare[] = {path, nullptr};
  const pid_t outside = spawnSleep(bare);  // as the user's own programs: no scope
  char* none[] = {nullptr};
  const pid_t starting = spawnSleep(none);  // shows no environment, as a program does while it starts
  ASSERT_GT(inside, 0);
  ASSERT_GT(outside, 0);
  ASSERT_GT(starting, 0);
  const auto listed = [](pid_t pid) {
    std::vector<platform::ProcessEntry> entries;
    EXPECT_TRUE(platform::getProcessTable()->list(entries));
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.pid == pid; });
  };
  auto table = platform::getProcessTable();
  EXPECT_TRUE(listed(inside));
  EXPECT_FALSE(listed(outside));
  // A process without an environment belongs where its parent does: outside with this test's
  // process (its environment as the system shows it has no scope), inside with a shell of the scope.
  EXPECT_FALSE(listed(starting));
  qztest::TempDir dir;
  const std::string pidFile = (dir / "child.pid").string();
  std::string script = "env -i sleep 30 & echo $! > " + pidFile + ".part && mv " + pidFile + ".part " + pidFile + "; wait";
  char sh[] = "sh", dashC[] = "-c";
  char* shArgv[] = {sh, dashC, script.data(), nullptr};
  pid_t shell = 0;
  ASSERT_EQ(posix_spawnp(&shell, "sh", nullptr, nullptr, shArgv, environ), 0);
  int grandchild = 0;
  while (grandchild == 0) {
    std::ifstream in(pidFile);
    if (!(in >> grandchild)) grandchild = 0;
    if (grandchild == 0) std::this_thread::yield();
  }
  EXPECT_TRUE(listed(grandchild));
  EXPECT_TRUE(table->terminate(grandchild));
  waitpid(shell, nullptr, 0);
  EXPECT_FALSE(table->canTerminate(outside));
  EXPECT_FALSE(table->terminate(outside));
  EXPECT_EQ(table->waitForEnd(outside, 0), platform::ProcessWait::TimedOut) << "a process outside the scope ended";
  EXPECT_TRUE(table->terminate(inside));
  EXPECT_EQ(table->waitForEnd(inside, 5000), platform::ProcessWait::Ended);

  // Without a scope the table sees every process again.
  ASSERT_EQ(unsetenv(platform::kProcessScopeVariable), 0);
  EXPECT_TRUE(listed(outside));
  kill(outside, SIGKILL);
  kill(starting, SIGKILL);
  waitpid(inside, nullptr, 0);
  waitpid(outside, nullptr, 0);
  waitpid(starting, nullptr, 0);
}

}  // namespace
