// Owns the launcher's root windows and forwards page actions to them. Made by
// MainContextImpl::Initialize and destroyed by MainContextImpl::Shutdown.
//
// Windows are kept in the order they were registered; "the first window" is the earliest one
// still open (the launcher's main window), so a request from the main page never lands in a popup
// by chance. Each forwarder does nothing while there is no window; otherwise it calls one
// operation of the first window or of every window in order.
//
// Threads: everything runs on the main thread, except CloseAllWindows and the registration of a
// new window (CreateRootWindowAsPopup may come from another engine thread), which re-post
// themselves there when called elsewhere.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/root_window.h"
#include "QZLauncherCEF/engine/CommandLine.h"

namespace client {

class TempWindowWin;

class RootWindowManager : public RootWindow::Delegate {
 public:
  using RootWindowFactory = std::function<RootWindowPtr()>;

  // `command_line` decides the request contexts ("request-context-per-browser",
  // "request-context-shared-cache", "cache-path").
  RootWindowManager(bool terminate_when_all_windows_closed, const engine::CommandLine& command_line);
  ~RootWindowManager() override;
  RootWindowManager(const RootWindowManager&) = delete;
  RootWindowManager& operator=(const RootWindowManager&) = delete;

  // How root windows are made, process-wide (the launcher installs its RootWindowWin maker; tests
  // a recording window). Without one no window can be created. Returns the previous maker.
  static RootWindowFactory SetRootWindowFactory(RootWindowFactory factory);

  // A new root window showing `url` (the main context's launcher page when empty); null when no
  // window can be made. Main thread.
  RootWindowPtr CreateRootWindow(bool with_controls, bool with_osr, const engine::Rect& bounds,
                                 const std::string& url);
  // The root window of a popup the engine is about to create (see RootWindow::InitAsPopup).
  // Any thread.
  RootWindowPtr CreateRootWindowAsPopup(bool with_controls, bool with_osr,
                                        const engine::PopupFeatures& popup_features,
                                        engine::WindowInfo& window_info, engine::ClientPtr& client,
                                        engine::BrowserSettings& settings);

  // Close (force) on every window. Any thread.
  void CloseAllWindows(bool force);

  // ---- page-request forwarders (every = all windows, first = the first window) ---------------
  void CloseAllSavingOptions();                                          // every
  void MinimizeAll();                                                    // every
  void SendOptionsToAll();                                               // every
  void ResetUserCacheAll();                                              // every
  void StartPatch();                                                     // first ...
  void StartCleanup();
  // Refuses (and logs) anything but an http(s) URL.
  void OpenUrl(const std::string& url);
  void SetStartArgument(const std::string& argument);
  // True when the first window started the game.
  bool StartGame(const std::string& argument);
  void OnPageReady();
  void ApplyOptionLanguage(int resource_type);
  void DownloadServiceIniByIndex(int index);
  void DownloadServiceIniForServer(const std::string& server);
  void CheckClientRunning();
  void CheckSteamGuard();
  void SetDisplayMode(bool mini);
  void SelectServer(const std::string& server);
  void SelectServerFile(const std::string& server);
  void SendErrorReport();
  void PushLauncherKey(const std::string& key);
  void SendLauncherKey();
  void SendLanguage();
  void SendSelectedServer();
  void ForceGameClose();
  void GoogleLogin(const std::string& argument);
  void SnsOAuthLogin(const std::string& first, const std::string& second);
  void SetSnsLocalHost(const std::string& host);
  void SetEventLogFlags(const std::string& event_log, const std::string& family);
  void SendCapsLockState();
  void DeleteSnsCookies(const std::string& url);
  void CompleteAccountToken(const std::string& token, const std::string& extra);

  // ---- RootWindow::Delegate -------------------------------------------------------------------
  engine::RequestContextPtr RequestContextFor(RootWindow* root_window) override;
  void OnTestAction(RootWindow* root_window, int test_id) override {}
  void OnExitRequested(RootWindow* root_window) override { CloseAllWindows(false); }
  void OnWindowDestroyed(RootWindow* root_window) override;

  bool QuitWhenLastWindowCloses() const { return quit_when_last_window_closes_; }
  // The windows in order (a copy). Main thread.
  std::vector<RootWindowPtr> GetWindows() const { return windows_; }

 private:
  void RegisterRootWindow(RootWindowPtr window);
  void ForFirst(const std::function<void(RootWindow&)>& action);
  void ForEvery(const std::function<void(RootWindow&)>& action);
  // Runs `task` on the main thread later, unless this manager is gone by then.
  void PostToMainThread(std::function<void(RootWindowManager&)> task);

  const bool quit_when_last_window_closes_;
  const bool context_per_browser_;
  const bool shared_cache_path_;
  const bool has_cache_path_;
  const std::string cache_path_;
  std::vector<RootWindowPtr> windows_;
  std::unique_ptr<TempWindowWin> hidden_parent_;
  engine::RequestContextPtr shared_context_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted tasks hold a weak reference
};

}  // namespace client
