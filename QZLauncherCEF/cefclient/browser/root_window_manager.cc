/*
 * Keeps the launcher's root windows and routes the page's requests to them. Windows come from a
 * replaceable factory, are initialised and registered, and leave the list when OnWindowDestroyed
 * reports them; when the last one goes the manager may quit the main loop. Most forwarders act on
 * the first registered window only, and a few act on every window. Registration and closing move
 * to the main thread when called from elsewhere. Request contexts are made per browser or shared
 * once, as the command line chose.
 */
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "QZLauncherCEF/cefclient/browser/launch_token_filter.h"
#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/request_context_handler.h"
#include "QZLauncherCEF/cefclient/browser/temp_window_win.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";

// The factory is global and guarded by a lock, because popup windows are created from an engine
// thread that may not be the main thread.
std::mutex g_factory_mutex;
RootWindowManager::RootWindowFactory g_factory;

RootWindowManager::RootWindowFactory CurrentFactory() {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  // The factory is returned by copy, so it runs without the lock held.
  return g_factory;
}

}  // namespace

// The switches are read once here; RequestContextFor uses them for every later window.
RootWindowManager::RootWindowManager(bool terminate_when_all_windows_closed,
                                     const engine::CommandLine& command_line)
    : quit_when_last_window_closes_(terminate_when_all_windows_closed),
      context_per_browser_(command_line.HasSwitch("request-context-per-browser")),
      shared_cache_path_(command_line.HasSwitch("request-context-shared-cache")),
      has_cache_path_(command_line.HasSwitch("cache-path")),
      cache_path_(command_line.GetSwitchValue("cache-path")),
      hidden_parent_(std::make_unique<TempWindowWin>()) {}

RootWindowManager::~RootWindowManager() = default;

RootWindowManager::RootWindowFactory RootWindowManager::SetRootWindowFactory(RootWindowFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  // Installs the new factory and hands back the previous one, so a caller can restore it later; an
  // empty factory makes every creation fail.
  std::swap(g_factory, factory);
  return factory;
}

RootWindowPtr RootWindowManager::CreateRootWindow(bool with_controls, bool with_osr,
                                                  const engine::Rect& bounds, const std::string& url) {
  const RootWindowFactory factory = CurrentFactory();
  RootWindowPtr window = factory ? factory() : nullptr;
  // Both an empty factory and a factory that yields null end here, and nothing is registered.
  if (!window) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] no root window can be made", kLogTag);
    return nullptr;
  }
  engine::BrowserSettings settings;
  MainContext* context = MainContext::Get();
  if (context) context->PopulateBrowserSettings(&settings);
  // Only windows made here get this; popups from CreateRootWindowAsPopup keep the main context's
  // settings.
  if (LauncherConfig::getInstance()->isDebug()) settings.web_security = engine::State::kDisabled;
  // An empty url means the main context's URL; with no context it stays empty.
  const std::string start_url = url.empty() && context ? context->GetMainURL() : url;
  window->Init(this, with_controls, with_osr, bounds, settings, start_url);
  // Init runs before registration; the list holds one reference and the caller gets another.
  RegisterRootWindow(window);
  return window;
}

RootWindowPtr RootWindowManager::CreateRootWindowAsPopup(bool with_controls, bool with_osr,
                                                         const engine::PopupFeatures& popup_features,
                                                         engine::WindowInfo& window_info,
                                                         engine::ClientPtr& client,
                                                         engine::BrowserSettings& settings) {
  const RootWindowFactory factory = CurrentFactory();
  RootWindowPtr window = factory ? factory() : nullptr;
  if (!window) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] no popup window can be made", kLogTag);
    return nullptr;
  }
  // The engine's popup settings are filled in place. InitAsPopup then completes window_info,
  // client and settings before the engine makes the popup browser.
  if (MainContext* context = MainContext::Get()) context->PopulateBrowserSettings(&settings);
  window->InitAsPopup(this, with_controls, with_osr, popup_features, window_info, client, settings);
  // On a thread other than the main one this posts the registration, so the window joins the list
  // later.
  RegisterRootWindow(window);
  return window;
}

void RootWindowManager::PostToMainThread(std::function<void(RootWindowManager&)> task) {
  // Only a weak reference goes with the task: once alive_ is released, the posted work is dropped
  // instead of running on a destroyed manager.
  std::weak_ptr<int> alive = alive_;
  MainMessageLoop::Get()->PostClosure([this, alive, task = std::move(task)] {
    if (alive.lock()) task(*this);  // the manager lives on the main thread, so this is race-free
  });
}

void RootWindowManager::RegisterRootWindow(RootWindowPtr window) {
  if (!MainMessageLoop::CurrentlyOnMainThread()) {
    PostToMainThread([window](RootWindowManager& self) { self.RegisterRootWindow(window); });
    return;
  }
  // Repeated registrations are ignored, so each window appears in the list once.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void RootWindowManager::CloseAllWindows(bool force) {
  if (!MainMessageLoop::CurrentlyOnMainThread()) {
    PostToMainThread([force](RootWindowManager& self) { self.CloseAllWindows(force); });
    return;
  }
  // Each window carries out its own close; the list shrinks later, as OnWindowDestroyed reports
  // the windows.
  ForEvery([force](RootWindow& window) { window.Close(force); });
}

void RootWindowManager::OnWindowDestroyed(RootWindow* root_window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [root_window](const RootWindowPtr& w) { return w.get() == root_window; });
  // A window that is not in the list, or that is reported a second time, changes nothing.
  if (it == windows_.end()) return;
  windows_.erase(it);
  // Only the removal of the last window quits, and only when the manager was made to terminate
  // along with its windows.
  if (quit_when_last_window_closes_ && windows_.empty()) {
    if (MainMessageLoop* loop = MainMessageLoop::Get()) loop->Quit();
  }
}

engine::RequestContextPtr RootWindowManager::RequestContextFor(RootWindow* root_window) {
  engine::Engine* e = engine::Engine::Get();
  // Without an engine there is no context to make, so the browser gets a null one.
  if (!e) return nullptr;
  if (context_per_browser_) {
    // Without the cache-path switch the settings keep their defaults.
    engine::RequestContextSettings settings;
    // With the cache path "cache", each browser gets "cache" followed by the current time in
    // seconds; two browsers made in the same second get the same path.
    if (has_cache_path_) {
      // Without the shared-cache switch each browser gets a store of its own.
      settings.cache_path = shared_cache_path_ ? cache_path_
                                               : cache_path_ + std::to_string(static_cast<long long>(std::time(nullptr)));
    }
    return e->CreateRequestContext(settings, std::make_shared<RequestContextHandler>());
  }
  // The shared context is made once, on first need, sharing the global context's store; every
  // later window gets that same context.
  if (!shared_context_) {
    shared_context_ = e->CreateRequestContextSharing(e->GetGlobalRequestContext(),
                                                     std::make_shared<RequestContextHandler>());
  }
  return shared_context_;
}

void RootWindowManager::ForFirst(const std::function<void(RootWindow&)>& action) {
  // With no window the action does not run, so the forwarder's request is dropped.
  if (windows_.empty()) return;
  RootWindowPtr first = windows_.front();  // kept alive while it acts
  action(*first);
}

void RootWindowManager::ForEvery(const std::function<void(RootWindow&)>& action) {
  // A window may leave the set while it acts (a forced close), so act on a copy.
  const std::vector<RootWindowPtr> windows = windows_;
  for (const RootWindowPtr& window : windows) action(*window);
}

// These forwarders act on every window, through the copied list.
void RootWindowManager::CloseAllSavingOptions() { ForEvery([](RootWindow& w) { w.CloseSavingOptions(); }); }
void RootWindowManager::MinimizeAll() { ForEvery([](RootWindow& w) { w.Minimize(); }); }
void RootWindowManager::SendOptionsToAll() { ForEvery([](RootWindow& w) { w.SendOptions(); }); }
void RootWindowManager::ResetUserCacheAll() { ForEvery([](RootWindow& w) { w.ResetUserCache(); }); }

// Patch and cleanup go to the first window only.
void RootWindowManager::StartPatch() { ForFirst([](RootWindow& w) { w.StartPatch(); }); }
void RootWindowManager::StartCleanup() { ForFirst([](RootWindow& w) { w.StartCleanup(); }); }

void RootWindowManager::OpenUrl(const std::string& url) {
  // Only http and https addresses reach a window; other addresses are logged with any launch token
  // redacted.
  if (!engine::IsWebUrl(url)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] not opened (only http and https addresses are): %S", kLogTag,
             RedactLaunchToken(url).c_str());
    return;
  }
  ForFirst([&url](RootWindow& w) { w.OpenUrl(url); });
}

void RootWindowManager::SetStartArgument(const std::string& argument) {
  // Capturing by reference works here because ForFirst runs the action before it returns.
  ForFirst([&argument](RootWindow& w) { w.SetStartArgument(argument); });
}

bool RootWindowManager::StartGame(const std::string& argument) {
  bool started = false;
  // With no window the result stays false, the same as a refused start.
  ForFirst([&](RootWindow& w) { started = w.StartGame(argument); });
  return started;
}

void RootWindowManager::OnPageReady() { ForFirst([](RootWindow& w) { w.OnPageReady(); }); }

void RootWindowManager::ApplyOptionLanguage(int resource_type) {
  // A language change from the page always asks for the resource file download as well.
  ForFirst([resource_type](RootWindow& w) { w.ApplyOptionLanguage(resource_type, true); });
}

void RootWindowManager::DownloadServiceIniByIndex(int index) {
  ForFirst([index](RootWindow& w) { w.DownloadServiceIniByIndex(index); });
}

void RootWindowManager::DownloadServiceIniForServer(const std::string& server) {
  ForFirst([&server](RootWindow& w) { w.DownloadServiceIniForServer(server); });
}

void RootWindowManager::CheckClientRunning() { ForFirst([](RootWindow& w) { w.CheckClientRunning(); }); }
void RootWindowManager::CheckSteamGuard() { ForFirst([](RootWindow& w) { w.CheckSteamGuard(); }); }

void RootWindowManager::SetDisplayMode(bool mini) {
  ForFirst([mini](RootWindow& w) {
    // The page's boolean selects either the mini or the normal display mode.
    w.SetDisplayMode(mini ? RootWindow::kDisplayMini : RootWindow::kDisplayNormal);
  });
}

void RootWindowManager::SelectServer(const std::string& server) {
  ForFirst([&server](RootWindow& w) { w.SelectServer(server); });
}

void RootWindowManager::SelectServerFile(const std::string& server) {
  ForFirst([&server](RootWindow& w) { w.SelectServerFile(server); });
}

void RootWindowManager::SendErrorReport() { ForFirst([](RootWindow& w) { w.SendErrorReport(); }); }

void RootWindowManager::PushLauncherKey(const std::string& key) {
  ForFirst([&key](RootWindow& w) { w.PushLauncherKey(key); });
}

void RootWindowManager::SendLauncherKey() { ForFirst([](RootWindow& w) { w.SendLauncherKey(); }); }
void RootWindowManager::SendLanguage() { ForFirst([](RootWindow& w) { w.SendLanguage(); }); }
void RootWindowManager::SendSelectedServer() { ForFirst([](RootWindow& w) { w.SendSelectedServer(); }); }
// The window's answer about whether a game still runs is not passed on.
void RootWindowManager::ForceGameClose() { ForFirst([](RootWindow& w) { w.ForceGameClose(); }); }

void RootWindowManager::GoogleLogin(const std::string& argument) {
  ForFirst([&argument](RootWindow& w) { w.GoogleLogin(argument); });
}

void RootWindowManager::SnsOAuthLogin(const std::string& first, const std::string& second) {
  ForFirst([&](RootWindow& w) { w.SnsOAuthLogin(first, second); });
}

void RootWindowManager::SetSnsLocalHost(const std::string& host) {
  ForFirst([&host](RootWindow& w) { w.SetSnsLocalHost(host); });
}

void RootWindowManager::SetEventLogFlags(const std::string& event_log, const std::string& family) {
  ForFirst([&](RootWindow& w) { w.SetEventLogFlags(event_log, family); });
}

void RootWindowManager::SendCapsLockState() { ForFirst([](RootWindow& w) { w.SendCapsLockState(); }); }

void RootWindowManager::DeleteSnsCookies(const std::string& url) {
  ForFirst([&url](RootWindow& w) { w.DeleteSnsCookies(url); });
}

void RootWindowManager::CompleteAccountToken(const std::string& token, const std::string& extra) {
  ForFirst([&](RootWindow& w) { w.CompleteAccountToken(token, extra); });
}

}  // namespace client
