// The demo game (tools/qzdemogame) as tests install and watch it: a copy in a game folder under the
// game's file name, its record of what it was started with, and its stop. Thread rules: plain
// functions; call from the test thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ProcessTable.h"

namespace qztest {

// The demo game the build makes ("<build>/bin/qzdemogame").
std::filesystem::path demoGameBuildPath();

// Copies the demo game to gameFolder/bin64/<name> (executable); its path.
std::filesystem::path installDemoGame(const std::filesystem::path& gameFolder,
                                      const std::string& name = "stonemarrow64.exe");

struct DemoGameRun {
  int pid = 0;
  std::string cwd;
  std::vector<std::string> args;  // argv[0] first
};

// The record the demo game wrote in its working folder, waiting up to timeoutMs for it.
std::optional<DemoGameRun> waitForDemoGame(const std::filesystem::path& workingFolder, int timeoutMs = 10000);

// Whether the process still runs (a zombie counts as ended).
bool demoGameRunning(int pid);

// Stops the demo game `pid` (SIGTERM, its own stop) and waits up to timeoutMs for its end; ends it
// with SIGKILL when it stays. True when it is gone.
bool stopDemoGame(int pid, int timeoutMs = 5000);

// The system's process table limited to the children of this process, so that a test sees (and
// may end) only the demo games it started itself, never those of a test running beside it.
// Installs itself for its lifetime.
class ScopedChildProcessTable {
 public:
  ScopedChildProcessTable();
  ~ScopedChildProcessTable();
  ScopedChildProcessTable(const ScopedChildProcessTable&) = delete;
  ScopedChildProcessTable& operator=(const ScopedChildProcessTable&) = delete;

 private:
  std::shared_ptr<platform::ProcessTable> _previous;
};

}  // namespace qztest
