/*
 * Supports tests that install, run and stop the demo game. installDemoGame copies the built binary
 * into a game folder. waitForDemoGame polls for the record file the game writes and parses its
 * "key value" lines. stopDemoGame signals a pid only after checking that it still runs a demo game
 * image. ScopedChildProcessTable swaps the platform process table for one that filters to this
 * process's children, and restores the previous table when destroyed.
 */
#include "tests/support/DemoGame.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "Platform/ProcessTable.h"
#include "tools/fixtures/TempDir.h"

namespace qztest {

namespace fs = std::filesystem;

namespace {

// Undoes the record's escapes: \t, \r and \n become control characters, any other escaped
// character stays as itself ("\\\\" gives one backslash), and a trailing lone backslash is kept,
// so "a\\tb" becomes a, tab, b.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      default: out += text[i]; break;
    }
  }
  return out;
}

// The parent of a process from /proc/<pid>/stat ("pid (name) state ppid ..."); 0 when unknown.
int parentOf(int pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold spaces or ')', so the last ')' is searched for: "42 (my)
  // game) S 17 ..." reads state "S" and ppid 17; an unreadable stat also yields 0.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

class ChildProcessTable : public platform::ProcessTable {
 public:
  bool list(std::vector<platform::ProcessEntry>& out) override {
    std::vector<platform::ProcessEntry> all;
    // On failure `out` is left untouched.
    if (!_system->list(all)) return false;
    out.clear();
    for (auto& entry : all) {
      if (isChild(entry.pid)) out.push_back(std::move(entry));
    }
    return true;
  }
  bool canTerminate(int pid) override { return isChild(pid) && _system->canTerminate(pid); }
  bool terminate(int pid) override { return isChild(pid) && _system->terminate(pid); }
  // Not limited to children, so a test can still wait on any pid it already holds.
  platform::ProcessWait waitForEnd(int pid, std::uint32_t timeoutMs) override {
    return _system->waitForEnd(pid, timeoutMs);
  }

 private:
  // Reads /proc on every call, so a process that has ended (parent 0) no longer counts as a child.
  static bool isChild(int pid) { return parentOf(pid) == static_cast<int>(::getpid()); }
  std::shared_ptr<platform::ProcessTable> _system = platform::makeSystemProcessTable();
};

}  // namespace

ScopedChildProcessTable::ScopedChildProcessTable()
    : _previous(platform::setProcessTable(std::make_shared<ChildProcessTable>())) {}

ScopedChildProcessTable::~ScopedChildProcessTable() { platform::setProcessTable(_previous); }

fs::path demoGameBuildPath() { return fs::path(QZ_BINARY_DIR) / "bin" / "qzdemogame"; }

fs::path installDemoGame(const fs::path& gameFolder, const std::string& name) {
  const fs::path target = gameFolder / "bin64" / name;
  fs::create_directories(target.parent_path());
  fs::copy_file(demoGameBuildPath(), target, fs::copy_options::overwrite_existing);
  // replace sets exactly rwxr-x---, whatever the copied file had.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  return target;
}

std::optional<DemoGameRun> waitForDemoGame(const fs::path& workingFolder, int timeoutMs) {
  const fs::path record = workingFolder / "demogame-run.txt";
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder count as "not yet" rather than
  // throwing.
  while (!fs::exists(record, ec)) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  DemoGameRun run;
  std::istringstream lines(readFile(record));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    // A line without a space gives an empty value; later "pid" or "cwd" lines overwrite earlier
    // ones, while "arg" lines accumulate in order.
    const std::string value = blank == std::string::npos ? std::string() : unescape(line.substr(blank + 1));
    if (key == "pid") run.pid = std::stoi(value);
    if (key == "cwd") run.cwd = value;
    if (key == "arg") run.args.push_back(value);
  }
  return run;
}

bool demoGameRunning(int pid) {
  return platform::makeSystemProcessTable()->waitForEnd(pid, 0) != platform::ProcessWait::Ended;
}

bool stopDemoGame(int pid, int timeoutMs) {
  if (pid <= 0) return true;
  auto table = platform::makeSystemProcessTable();
  // A timeout of 0 only polls.
  if (table->waitForEnd(pid, 0) == platform::ProcessWait::Ended) return true;
  // Only a process that still runs the demo game is signalled (its id may have been reused).
  std::error_code ec;
  const fs::path image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  // Accepts either the build's file name or any image inside a bin64 folder, which covers copies
  // installed under the game's name.
  const bool demo = image.filename() == demoGameBuildPath().filename() || image.parent_path().filename() == "bin64";
  if (ec || !demo) return true;
  ::kill(pid, SIGTERM);
  if (table->waitForEnd(pid, static_cast<std::uint32_t>(timeoutMs)) == platform::ProcessWait::Ended) return true;
  ::kill(pid, SIGKILL);
  // After SIGKILL, waits up to two seconds for the end.
  return table->waitForEnd(pid, 2000) == platform::ProcessWait::Ended;
}

}  // namespace qztest
