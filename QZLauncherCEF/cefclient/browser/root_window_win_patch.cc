// The patch and cleanup threads: the page's "Patch", "Cleanup" and "ClientCheck", the worker thread
// that runs a patch flow, and the process-wide run state the requests consult. The requests run on
// the UI thread; the flags are atomics the worker writes when its run ends.
#include <atomic>
#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/game_processes.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
constexpr wchar_t kPatchLogFile[] = L"update.log";
// Patch button states.
constexpr int kButtonIdle = 0;
constexpr int kButtonRunning = 2;
constexpr int kButtonFailed = -2;

// Process-wide run state (see PatchThreadState).
std::atomic<bool> g_patch_started{false};
std::atomic<bool> g_patch_finished{false};
std::atomic<bool> g_patch_failed{false};
std::atomic<bool> g_cleanup_started{false};
std::atomic<bool> g_cleanup_running{false};

bool PatchRunUnderWay() { return g_patch_started.load() && !g_patch_finished.load(); }

void PostToUi(std::function<void()> task) {
  if (MainMessageLoop* loop = MainMessageLoop::Get()) {
    loop->PostClosure(std::move(task));
  } else if (engine::Engine* e = engine::Engine::Get()) {
    e->PostUiTask(std::move(task));
  }
}

}  // namespace

RootWindowWin::PatchThreadState RootWindowWin::GetPatchThreadState() {
  PatchThreadState state;
  state.patch_started = g_patch_started.load();
  state.patch_finished = g_patch_finished.load();
  state.patch_failed = g_patch_failed.load();
  state.cleanup_started = g_cleanup_started.load();
  state.cleanup_running = g_cleanup_running.load();
  return state;
}

bool RootWindowWin::GameCountsAsRunning() {
  return isGameRunning() && LauncherConfig::getInstance()->getQaValue(L"ignoreRunningGame") == 0;
}

// ---- page requests ----------------------------------------------------------------------------------------

void RootWindowWin::StartPatch() {
  if (popup_) return;
  if (GameCountsAsRunning()) {
    SendPatchButtonState(kButtonIdle);
    return;
  }
  if (g_cleanup_running.load()) {
    // The repair writes the game folder now; a second flow on it waits for the repair's end.
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] a repair is running; no patch run starts now", kLogTag);
    SendPatchButtonState(kButtonRunning);
    return;
  }
  if (!g_patch_started.load()) {
    g_patch_started = true;
    auto self = shared_from_this();  // the service refresh may run the loop
    RefreshRegionServiceIni();
    if (popup_) return;
    SendPatchButtonState(kButtonRunning);
    // Cleared before the worker starts, so that a second request at once sees the run under way.
    g_patch_finished = false;
    StartWorker([window = weak_from_this()] { PatchThreadProc(window); });
    return;
  }
  if (g_patch_finished.load()) {
    SendPatchButtonState(g_patch_failed.load() ? kButtonFailed : kButtonIdle);
  } else {
    SendPatchButtonState(kButtonRunning);
  }
}

void RootWindowWin::StartCleanup() {
  if (popup_) return;
  if (GameCountsAsRunning()) return;
  if (PatchRunUnderWay()) return;
  if (g_cleanup_started.load()) return;  // one repair per process
  g_cleanup_started = true;
  g_cleanup_running = true;
  SendPatchButtonState(kButtonRunning);
  StartWorker([] { CleanupThreadProc(); });
}

void RootWindowWin::CheckClientRunning() {
  const int running = GameCountsAsRunning() ? 1 : 0;
  ExecutePageScript(GetBrowser(), "alreadyRun( " + std::to_string(running) + ")");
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
    initGlobalCurlConfig(L"PATCHER");
    ok = flow.isClientInstalled() || flow.doInstallFullClient(L"");
    if (ok) ok = flow.doPatch(L"", 0, false);
  }
  // The flow (and its hold on the game folder) is gone before the page learns of the end, so a
  // request that follows the end finds the state it shows.
  g_patch_failed = !ok;
  if (ok) g_patch_started = false;
  g_patch_finished = true;
  writeLog(__LINE__, ok ? ePatchLog_Info : ePatchLog_Error, L"[%s] patch run %s", kLogTag,
           ok ? L"completed" : L"failed");
  if (ok) {
    QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_Finished);
    return;
  }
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
    ok = flow.doCleanup(L"");
  }
  g_cleanup_running = false;
  writeLog(__LINE__, ok ? ePatchLog_Info : ePatchLog_Error, L"[%s] repair %s", kLogTag, ok ? L"completed" : L"failed");
  if (ok) QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_Finished);
}

}  // namespace client
