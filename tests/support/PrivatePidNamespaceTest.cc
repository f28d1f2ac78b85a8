// Part of every suite that runs in private PID namespaces (qz_private_pid_namespace in
// tests/CMakeLists.txt): the test program sees no process but itself, its ancestors in the
// namespace and what it started (the engine's helpers), so another launcher, demo game or test run
// of the same user on the machine can neither be counted nor ended by the tests of this program.
#include <gtest/gtest.h>

#include <unistd.h>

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
