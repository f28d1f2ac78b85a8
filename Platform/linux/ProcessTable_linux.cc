#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "Platform/ProcessTable.h"

namespace platform {
namespace {

std::string procPath(int pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::string readLink(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Empty when the file cannot be read: a process that ends meanwhile makes the read fail (ESRCH).
std::string readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      out.clear();
      break;
    }
  }
  ::close(fd);
  return out;
}

bool parsePid(const char* name, int& pid) {
  if (!name || !*name) return false;
  char* end = nullptr;
  const long value = std::strtol(name, &end, 10);
  if (*end != 0 || value <= 0 || value > INT_MAX) return false;
  pid = static_cast<int>(value);
  return true;
}

// 'Z' (zombie) and 'X' (dead) count as ended: such a process runs no more code.
bool hasEnded(int pid) {
  const std::string stat = readSmallFile(procPath(pid, "stat"));
  if (stat.empty()) return true;
  const size_t close = stat.rfind(')');  // the name in parentheses may hold blanks and ')'
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// The process scope this process is in; empty when none is set (see ProcessTable.h).
std::string processScope() {
  const char* scope = std::getenv(kProcessScopeVariable);
  return scope ? std::string(scope) : std::string();
}

// The parent of a process from its stat line ("pid (name) state ppid ..."; the name may hold blanks
// and ')'); 0 when it cannot be read.
int parentOf(int pid) {
  const std::string stat = readSmallFile(procPath(pid, "stat"));
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  return std::atoi(stat.c_str() + close + 4);
}

// Whether the table may see the process: always without a scope; within one, only when the
// process's environment carries the same scope. A process that shows no environment (one in the
// middle of starting a program shows none until the program's is set up; one of another user
// cannot be read) belongs where its parent does.
bool inScope(int pid, const std::string& scope, int depth = 0) {
  if (scope.empty()) return true;
  const std::string environment = readSmallFile(procPath(pid, "environ"));
  if (!environment.empty()) return environmentHasProcessScope(environment, scope);
  const int parent = parentOf(pid);
  return depth < 16 && parent > 0 && parent != pid && inScope(parent, scope, depth + 1);
}

class LinuxProcessTable : public ProcessTable {
 public:
  bool list(std::vector<ProcessEntry>& out) override {
    const std::string scope = processScope();
    out.clear();
    DIR* dir = ::opendir("/proc");
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
      int pid = 0;
      if (!parsePid(entry->d_name, pid) || !inScope(pid, scope)) continue;
      ProcessEntry e;
      e.pid = pid;
      e.imageName = imageNameFromProc(readLink(procPath(pid, "exe")), readSmallFile(procPath(pid, "cmdline")));
      if (!e.imageName.empty()) out.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return true;
  }

  bool canTerminate(int pid) override {
    if (pid <= 0 || pid == static_cast<int>(::getpid())) return false;
    struct stat st;
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
    return st.st_uid == ::geteuid() && inScope(pid, processScope());
  }

  bool terminate(int pid) override {
    if (!canTerminate(pid)) return false;
    return ::kill(pid, SIGKILL) == 0;
  }

  ProcessWait waitForEnd(int pid, std::uint32_t timeoutMs) override {
    if (pid <= 0) return ProcessWait::Failed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (hasEnded(pid)) return ProcessWait::Ended;
      if (std::chrono::steady_clock::now() >= deadline) return ProcessWait::TimedOut;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

}  // namespace

int currentProcessId() { return static_cast<int>(::getpid()); }

std::shared_ptr<ProcessTable> makeSystemProcessTable() { return std::make_shared<LinuxProcessTable>(); }

}  // namespace platform
