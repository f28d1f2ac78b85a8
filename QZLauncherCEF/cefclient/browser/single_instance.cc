/*
 * Guards the launcher's start against too many running launchers and against a duplicate companion
 * launcher, using one process listing for both the count and the companion scan.
 * EnsureSingleInstance counts launchers and asks before ending the others, except in silent mode,
 * where it does not ask. It lists the processes again after ending them, then checks companions.
 * The helpers list, count, prompt and end processes through the platform layer.
 */
#include "QZLauncherCEF/cefclient/browser/single_instance.h"

#include <string>
#include <vector>

#include "Platform/ProcessTable.h"
#include "Platform/Prompt.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"CEF CLIENT";
// More launcher processes than this (this one included) ask before going on.
constexpr int kMaxPatcherProcesses = 3;

bool AskYes(EPatcherUiText text_id) {
  platform::PromptRequest request;
  request.buttons = platform::PromptButtons::YesNo;
  request.icon = platform::PromptIcon::Question;
  request.caption = L"patcher";
  request.text = LauncherConfig::getInstance()->getUiString(text_id, L"");
  // Nobody to ask: nothing is ended, this start gives way.
  request.defaultAnswer = platform::PromptAnswer::No;
  return platform::showPrompt(request) == platform::PromptAnswer::Yes;
}

std::vector<platform::ProcessEntry> ListProcesses() {
  std::vector<platform::ProcessEntry> processes;
  // A failed listing yields an empty list, so the count is zero, nothing is ended and the start
  // goes on.
  if (!platform::getProcessTable()->list(processes)) processes.clear();
  return processes;
}

int CountPatchers(const std::vector<platform::ProcessEntry>& processes) {
  int count = 0;
  for (const platform::ProcessEntry& entry : processes) {
    // Exact name comparison; this process counts as well.
    if (entry.imageName == kLauncherImageName) ++count;
  }
  return count;
}

// The outcome is logged either way, and a process that cannot be ended is not retried.
void Terminate(const platform::ProcessEntry& entry) {
  if (platform::getProcessTable()->terminate(entry.pid)) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] ended %S (process %d)", kLogTag, entry.imageName.c_str(), entry.pid);
  } else {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] %S (process %d) could not be ended", kLogTag,
             entry.imageName.c_str(), entry.pid);
  }
}

}  // namespace

int CountPatcherProcesses() { return CountPatchers(ListProcesses()); }

void TerminateOtherPatcherProcesses() {
  const int self = platform::currentProcessId();
  for (const platform::ProcessEntry& entry : ListProcesses()) {
    // This process is recognised by its pid, so it is never ended.
    if (entry.imageName == kLauncherImageName && entry.pid != self) Terminate(entry);
  }
}

bool EnsureSingleInstance() {
  LauncherConfig* config = LauncherConfig::getInstance();
  if (config->isDebug()) return true;

  // One snapshot serves both checks unless launchers were ended in between: every start pays
  // for the walk over the process table before its page can load.
  std::vector<platform::ProcessEntry> processes = ListProcesses();
  const int patchers = CountPatchers(processes);
  // Four launchers, this one included, is the first count past the limit of three.
  if (patchers > kMaxPatcherProcesses) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] %d launcher processes are running", kLogTag, patchers);
    if (!config->isSilentMode() && !AskYes(ePatcherUiText_TooManyLaunchers)) {
      writeLog(__LINE__, ePatchLog_Info, L"[%s] this start gives way to the running launchers", kLogTag);
      return false;
    }
    TerminateOtherPatcherProcesses();
    // Listed again so the companion check below sees only the processes that survived.
    processes = ListProcesses();
  }

  bool first_companion_seen = false;
  // The first companion is allowed and only the second prompts. A Yes ends only that one before
  // the loop stops, so with companions A, B and C the question is about B, and C stays running.
  for (const platform::ProcessEntry& entry : processes) {
    if (entry.imageName != kCompanionLauncherImageName) continue;
    if (!first_companion_seen) {
      first_companion_seen = true;
      continue;
    }
    // Asked even in silent mode.
    if (!AskYes(ePatcherUiText_CloseOtherLauncher)) {
      writeLog(__LINE__, ePatchLog_Info, L"[%s] this start gives way to the running companion launchers", kLogTag);
      return false;
    }
    Terminate(entry);
    break;
  }
  return true;
}

}  // namespace client
