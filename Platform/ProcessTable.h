// Running processes: listing, ending and waiting, in place of the Windows process snapshot and
// TerminateProcess. The Linux table reads /proc: a process's image name is the base name of its
// executable link (falling back to argv[0]), never the 15-character `comm`. Ending a process is
// SIGKILL and is allowed only for processes of the same user, never for this process itself.
// A process scope narrows the table: where the environment holds QZ_PROCESS_SCOPE (the test runner
// sets it where it cannot give a test a private PID namespace), the table lists, and lets end, only
// the processes whose own environment holds the same QZ_PROCESS_SCOPE value: the programs that
// test started, wherever they were re-parented, and never the user's own processes.
// Tests may install their own table. Thread-safe: the installed table is read under a lock; the
// Linux table keeps no state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  int pid = 0;
  std::string imageName;  // UTF-8, e.g. "StonemarrowLauncher.exe"
};

enum class ProcessWait { Ended, TimedOut, Failed };

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The running processes with a known image name, in pid order. False when none can be listed.
  virtual bool list(std::vector<ProcessEntry>& out) = 0;
  // Whether this program may end the process: it exists, belongs to the same user and is not this
  // process.
  virtual bool canTerminate(int pid) = 0;
  // Ends the process at once (SIGKILL); false when it may not be ended or the signal failed.
  virtual bool terminate(int pid) = 0;
  // Waits until the process has ended (a zombie counts as ended), polling, for at most timeoutMs.
  virtual ProcessWait waitForEnd(int pid, std::uint32_t timeoutMs) = 0;
};

// The variable that names a process scope (see above).
inline constexpr char kProcessScopeVariable[] = "QZ_PROCESS_SCOPE";

// Whether a process's environment block ("NAME=value" entries, each ended by NUL, as in
// /proc/<pid>/environ) holds `scope` as its process scope. Exposed for tests.
bool environmentHasProcessScope(const std::string& environment, const std::string& scope);

// The id of this process.
int currentProcessId();

// The /proc table of this machine.
std::shared_ptr<ProcessTable> makeSystemProcessTable();

// The installed table (the system table until something else is installed).
std::shared_ptr<ProcessTable> getProcessTable();
// Installs a table; nullptr restores the system table. Returns the previous one.
std::shared_ptr<ProcessTable> setProcessTable(std::shared_ptr<ProcessTable> table);

// The image name of one /proc entry: base name of the `exe` link target (without the kernel's
// " (deleted)" mark), else the base name of argv[0] from `cmdline`. Exposed for tests.
std::string imageNameFromProc(const std::string& exeLinkTarget, const std::string& cmdline);

}  // namespace platform
