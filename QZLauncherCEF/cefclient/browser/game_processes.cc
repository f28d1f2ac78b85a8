/*
 * Lists processes through the installed process table, matches the game's image names without
 * regard to ASCII case, and ends other launcher instances. terminatePatcherProcesses compares the
 * launcher's image name exactly. It skips its own pid while ending the rest, and exits itself only
 * after the loop.
 */
#include "QZLauncherCEF/cefclient/browser/game_processes.h"

#include <cstdlib>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
constexpr int kTerminatedExitCode = 9;

// Lengths must match first; characters are then compared after folding only A to Z to lower case.
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  const std::string other(b);
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(other[i])) return false;
  }
  return true;
}

}  // namespace

bool IsGameImageName(const std::string& image_name) {
  return EqualsIgnoringAsciiCase(image_name, kGameImageName32) || EqualsIgnoringAsciiCase(image_name, kGameImageName64);
}

std::optional<platform::ProcessEntry> FindGameProcess() {
  std::vector<platform::ProcessEntry> processes;
  // A table that cannot be read is treated as no game running.
  if (!platform::getProcessTable()->list(processes)) return std::nullopt;
  for (const platform::ProcessEntry& entry : processes) {
    if (IsGameImageName(entry.imageName)) return entry;
  }
  return std::nullopt;
}

bool isGameRunning() {
  const std::optional<platform::ProcessEntry> game = FindGameProcess();
  if (!game) return false;
  // Only logs; the caller decides what to do about the running game.
  writeLog(__LINE__, ePatchLog_Error, L"%S Process is already running.", game->imageName.c_str());
  return true;
}

void terminatePatcherProcesses() {
  const std::shared_ptr<platform::ProcessTable> table = platform::getProcessTable();
  std::vector<platform::ProcessEntry> processes;
  if (!table->list(processes)) return;
  const int self = platform::currentProcessId();
  bool self_listed = false;
  for (const platform::ProcessEntry& entry : processes) {
    if (entry.imageName != kLauncherImageName) continue;
    // Its own entry is only noted, so every other instance is tried before this process ends.
    if (entry.pid == self) {
      self_listed = true;
      continue;
    }
    // A failure is logged as a warning and the loop goes on.
    if (!table->terminate(entry.pid)) {
      writeLog(__LINE__, ePatchLog_Warn, L"[%s] launcher process %d could not be ended", kLogTag, entry.pid);
    }
  }
  if (self_listed) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] the launcher ends itself (exit code %d)", kLogTag, kTerminatedExitCode);
    // std::_Exit ends the process at once with code 9, without running atexit handlers or static
    // destructors.
    std::_Exit(kTerminatedExitCode);
  }
}

}  // namespace client
