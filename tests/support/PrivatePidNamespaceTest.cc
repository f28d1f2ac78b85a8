// Part of every suite that runs in private PID namespaces (qz_private_pid_namespace in
// tests/CMakeLists.txt): the test program sees no process but itself, its ancestors in the
// namespace and what it started (the engine's helpers), so another launcher, demo game or test run
// of the same user on the machine can neither be counted nor ended by the tests of this program.
// Where the machine refuses namespaces the program runs in a process scope of its own instead:
// its process table then lists none of the processes outside it (its runner, the test driver).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Platform/ProcessTable.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The parent of `pid` from /proc/<pid>/stat ("pid (name) state ppid ..."; the name may hold
// blanks and parentheses), and its name; false when the process is gone.
bool ReadProcess(int pid, int& parent, std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  return static_cast<bool>(rest >> state >> parent);
}

// Whether `pid` descends from `ancestor`.
bool DescendsFrom(int pid, int ancestor) {
  for (int hops = 0; pid > 0 && hops < 4096; ++hops) {
    int parent = 0;
    std::string name;
    if (!ReadProcess(pid, parent, name)) return false;
    if (parent == ancestor) return true;
    pid = parent;
  }
  return false;
}

TEST(PrivatePidNamespace, TheTestSeesOnlyItsOwnProcesses) {
  const int self = getpid();
  if (const char* refused = getenv("QZ_PID_NAMESPACE_REFUSED")) {
    // No namespace here (why: `refused`): the process scope keeps every process outside this test
    // from the table, the runner and the test driver above it included.
    ASSERT_NE(getenv(platform::kProcessScopeVariable), nullptr) << refused;
    std::vector<platform::ProcessEntry> entries;
    ASSERT_TRUE(platform::getProcessTable()->list(entries));
    const auto listed = [&](int pid) {
      return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.pid == pid; });
    };
    EXPECT_TRUE(listed(self));
    int parent = 0;
    std::string name;
    for (int pid = self, hops = 0; ReadProcess(pid, parent, name) && parent > 0 && hops < 64; pid = parent, ++hops) {
      EXPECT_FALSE(listed(parent)) << "the process table sees " << parent << " outside the test's scope";
    }
    return;
  }
  std::set<int> ancestors;
  for (int pid = self; pid > 0;) {
    ancestors.insert(pid);
    int parent = 0;
    std::string name;
    if (!ReadProcess(pid, parent, name)) break;
    pid = parent;
  }
  std::string foreign;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string leaf = entry.path().filename().string();
    int pid = 0;
    const auto [end, error] = std::from_chars(leaf.data(), leaf.data() + leaf.size(), pid);
    if (error != std::errc() || end != leaf.data() + leaf.size() || ancestors.count(pid) || DescendsFrom(pid, self)) {
      continue;
    }
    int parent = 0;
    std::string name;
    if (ReadProcess(pid, parent, name)) foreign += " " + std::to_string(pid) + " (" + name + ")";
  }
  EXPECT_EQ(foreign, "") << "processes outside this test are visible: the test does not run in a private PID "
                            "namespace of its own";
}

}  // namespace
