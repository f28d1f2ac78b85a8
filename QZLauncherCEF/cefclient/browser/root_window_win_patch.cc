// The patch and cleanup threads: the page's "Patch", "Cleanup" and "ClientCheck", the worker thread
// that runs a patch flow, and the process-wide run state the requests consult. The requests run on
// the UI thread; the flags are atomics the worker writes when its run ends, each transition of them
// under one lock, so a request never sees half of an end.
//
// A failed run or repair ends with the page's button in its failed state (from which "Patch" runs
// again) and the engine's cause of the failure under the status text; the window shows both once it
// has shown every message of the run.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/cefclient/browser/game_processes.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
constexpr wchar_t kPatchLogFile[] = L"update.log";
// Patch button states.
constexpr int kButtonIdle = 0;
constexpr int kButtonRunning = 2;
constexpr int kButtonFailed = -2;
// How often the window looks whether a game it told the page about still runs.
constexpr std::uint32_t kGameCheckIntervalMs = 1000;

// Process-wide run state (see PatchThreadState). Read anywhere; every change of a run's flags is
// made under g_run_mutex, so that a request's test and set and a worker's end never interleave.
std::mutex g_run_mutex;
std::atomic<bool> g_patch_started{false};
std::atomic<bool> g_patch_finished{false};
std::atomic<bool> g_patch_failed{false};
std::atomic<bool> g_cleanup_started{false};
std::atomic<bool> g_cleanup_running{false};
// The cause of the last failed run or repair until the window shows it (guarded by g_run_mutex).
std::optional<std::wstring> g_unshown_failure;
// The tests' step in the middle of a patch run's end (see SetRunEndStepForTest).
std::function<void()> g_run_end_step;

bool PatchRunUnderWay() { return g_patch_started.load() && !g_patch_finished.load(); }

// A patch log the run cannot write is said in the launcher's own output, standard error (the run
// goes on; the page shows a failure's cause in any case).
void ReportUnwritablePatchLog() {
  const std::wstring problem = logFileProblem();
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", kLauncherImageName, platform::wideToUtf8(problem).c_str());
}

void PostToUi(std::function<void()> task) {
  if (MainMessageLoop* loop = MainMessageLoop::Get()) {
    loop->PostClosure(std::move(task));
  } else if (engine::Engine* e = engine::Engine::Get()) {
    e->PostUiTask(std::move(task));
  }
}

}  // namespace

RootWindowWin::PatchThreadState RootWindowWin::GetPatchThreadState() {
  std::lock_guard<std::mutex> lock(g_run_mutex);
  PatchThreadState state;
  state.patch_started = g_patch_started.load();
  state.patch_finished = g_patch_finished.load();
  state.patch_failed = g_patch_failed.load();
  state.cleanup_started = g_cleanup_started.load();
  state.cleanup_running = g_cleanup_running.load();
  state.failure_unshown = g_unshown_failure.has_value();
  return state;
}

void RootWindowWin::SetRunEndStepForTest(std::function<void()> step) { g_run_end_step = std::move(step); }

bool RootWindowWin::GameCountsAsRunning() {
  return isGameRunning() && LauncherConfig::getInstance()->getQaValue(L"ignoreRunningGame") == 0;
}

// ---- page requests ----------------------------------------------------------------------------------------

void RootWindowWin::StartPatch() {
  if (popup_) return;
  if (GameCountsAsRunning()) {
    SendPatchButtonState(kButtonIdle);
    watching_game_ = true;  // the page learns when the game has ended
    return;
  }
  {
    std::unique_lock<std::mutex> lock(g_run_mutex);
    if (g_cleanup_running.load()) {
      lock.unlock();
      // The repair writes the game folder now; a second flow on it waits for the repair's end.
      writeLog(__LINE__, ePatchLog_Warn, L"[%s] a repair is running; no patch run starts now", kLogTag);
      SendPatchButtonState(kButtonRunning);
      return;
    }
    if (g_patch_started.load()) {
      // Started and not ended (a run's end clears "started" last, under this lock).
      lock.unlock();
      SendPatchButtonState(kButtonRunning);
      return;
    }
    g_patch_started = true;
    // Cleared here, so that a second request at once sees the run under way.
    g_patch_finished = false;
  }
  auto self = shared_from_this();  // the service refresh may run the loop
  RefreshRegionServiceIni();
  if (popup_) return;
  BeginRun();
  StartWorker([window = weak_from_this()] { PatchThreadProc(window); });
}

void RootWindowWin::StartCleanup() {
  if (popup_) return;
  if (GameCountsAsRunning()) return;
  {
    std::lock_guard<std::mutex> lock(g_run_mutex);
    if (PatchRunUnderWay()) return;
    if (g_cleanup_started.load()) return;  // one repair per process (a failed one may be tried again)
    g_cleanup_started = true;
    g_cleanup_running = true;
  }
  BeginRun();
  StartWorker([] { CleanupThreadProc(); });
}

void RootWindowWin::CheckClientRunning() {
  const int running = GameCountsAsRunning() ? 1 : 0;
  ExecutePageScript(GetBrowser(), "alreadyRun( " + std::to_string(running) + ")");
  watching_game_ = running == 1;
  game_check_tick_ = platform::getTickCount();
}

void RootWindowWin::WatchGameEnd() {
  if (!watching_game_) return;
  const std::uint32_t now = platform::getTickCount();
  if (now - game_check_tick_ < kGameCheckIntervalMs) return;
  game_check_tick_ = now;
  // Watching starts only when the game counted as running, so the QA override is not in the way: only
  // the process is looked for, without the running-game log line, which would repeat every second.
  if (FindGameProcess()) return;
  // The same answer as "ClientCheck" gives: the page gives the button back.
  watching_game_ = false;
  ExecutePageScript(GetBrowser(), "alreadyRun( 0)");
}

// ---- the run's start and failure on the page -----------------------------------------------------------

void RootWindowWin::BeginRun() {
  // Nothing of an earlier run shows in this one: its messages and the values its messages left in
  // the queue's state record (the byte total the time estimate divides by), the estimate, the kept
  // and smoothed speeds, its SIZE figure, and its failure.
  QZPatcherMessageQueue::getInstance().reset(0);
  step_start_percent_ = 0;
  step_end_percent_ = 0;
  estimate_tick_ = 0;
  estimate_value_ = 0;
  kept_speed_ = 0;
  ResetSpeedSmoothing();
  {
    std::lock_guard<std::mutex> lock(g_run_mutex);
    g_unshown_failure.reset();
  }
  if (failure_shown_) {
    failure_shown_ = false;
    SendMessageText2(std::wstring(), 0);
  }
  // The run's button; the page shows none of an earlier run's figures under the new run's texts.
  SendPatchButtonState(kButtonRunning);
  ShowNewDownloadSize(0);
  SendFileDownloadProgress(0);
  SendDownloadSpeed(0);
  SendPatchTime(0, 0);
}

void RootWindowWin::ShowRunFailure() {
  std::optional<std::wstring> cause;
  {
    std::lock_guard<std::mutex> lock(g_run_mutex);
    cause.swap(g_unshown_failure);
  }
  if (!cause) return;
  // Nothing downloads or remains any more; the failed state's button asks for a new "Patch"; the status text of
  // the failure is on the page already, the cause goes under it.
  ResetSpeedSmoothing();
  SendDownloadSpeed(0);
  SendPatchTime(0, 0);
  SendPatchButtonState(kButtonFailed);
  SendMessageText2(*cause, kButtonFailed);
  failure_shown_ = true;
}

// ---- the worker ---------------------------------------------------------------------------------------------

void RootWindowWin::StartWorker(std::function<void()> body) {
  // The previous run has ended (the flags allow a new one only then); its thread finishes its last
  // statements at most.
  if (worker_thread_.joinable()) worker_thread_.join();
  worker_thread_ = std::thread(std::move(body));
}

void RootWindowWin::StopWorker() {
  if (!worker_thread_.joinable()) return;
  QZPatcherMessageQueue& queue = QZPatcherMessageQueue::getInstance();
  if (PatchRunUnderWay() || g_cleanup_running.load()) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] the window closes during a run; waiting for it to stop", kLogTag);
    queue.push(1, ePatcherMessage_Cancel);
  }
  worker_thread_.join();
  // A cancel the ended run did not take must not stop a later one.
  while (queue.pop(1) != 0) {
  }
}

void RootWindowWin::PostCloseToUi(const std::weak_ptr<RootWindowWin>& window) {
  PostToUi([window] {
    auto self = window.lock();
    if (self && self->GetWindowHandle() != 0) self->native_->PostClose();
  });
}

void RootWindowWin::PatchThreadProc(std::weak_ptr<RootWindowWin> window) {
  bool ok = false;
  {
    QZPatchFlow flow;
    flow.setLogFile(kPatchLogFile);
    ReportUnwritablePatchLog();
    initGlobalCurlConfig(L"PATCHER");
    ok = flow.isClientInstalled() || flow.doInstallFullClient(L"");
    if (ok) ok = flow.doPatch(L"", 0, false);
  }
  // The flow (and its hold on the game folder) is gone before the page learns of the end, so a
  // request that follows the end finds the state it shows. "Finished" is set before "started" is
  // cleared, and the end's message pushed, all under the lock: a request never sees the run ended
  // but unfinished (a new run would start whose "finished = false" this end then overwrote), and a
  // run started after this end drops the end's message with the rest of the old run. A failed run
  // may be tried again, as a successful one may be repeated.
  writeLog(__LINE__, ok ? ePatchLog_Info : ePatchLog_Error, L"[%s] patch run %s", kLogTag,
           ok ? L"completed" : L"failed");
  {
    std::lock_guard<std::mutex> lock(g_run_mutex);
    g_patch_failed = !ok;
    g_patch_finished = true;
    if (g_run_end_step) g_run_end_step();
    g_patch_started = false;
    if (ok) QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_Finished);
    else g_unshown_failure = QZPatcherUtil::failureCause();
  }
  if (ok) return;
  LauncherConfig* config = LauncherConfig::getInstance();
  if (config->isSilentMode()) {
    // Nobody sees a silent launcher's window: a failed install or patch ends it.
    config->setExitCode(1);
    PostCloseToUi(window);
  }
}

void RootWindowWin::CleanupThreadProc() {
  bool ok = false;
  if (!PatchRunUnderWay()) {
    QZPatchFlow flow;
    flow.setLogFile(kPatchLogFile);
    ReportUnwritablePatchLog();
    ok = flow.doCleanup(L"");
  }
  writeLog(__LINE__, ok ? ePatchLog_Info : ePatchLog_Error, L"[%s] repair %s", kLogTag, ok ? L"completed" : L"failed");
  std::lock_guard<std::mutex> lock(g_run_mutex);
  g_cleanup_running = false;
  if (ok) {
    QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_Finished);
  } else {
    // A failed repair may be tried again; a successful one stays the only one of the process.
    g_cleanup_started = false;
    g_unshown_failure = QZPatcherUtil::failureCause();
  }
}

}  // namespace client
