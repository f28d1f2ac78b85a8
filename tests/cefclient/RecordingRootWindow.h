// A root window for tests: it records every operation the manager's forwarders call, as
// "Name(arguments)", into a log it may share with other recorders (so that the order of replies
// and actions shows). With `host_browser` it also hosts a real browser window
// (BrowserWindowStdWin) made through the installed engine, so that page requests travel the
// whole way: page -> client handler -> LauncherQueryHandler -> manager -> this window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/browser_window_osr_win.h"
#include "QZLauncherCEF/cefclient/browser/browser_window_std_win.h"
#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/cefclient/browser/root_window.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/temp_window_win.h"

namespace shelltest {

using CallLog = std::vector<std::string>;

// Stands in for the manager's root window. Every RootWindow operation is logged by name with its
// arguments, and operations that must answer return a fixed value or start_game_result. It is also
// the delegate of the browser window it may host, noting that window's events in browser_events
// and not in the call log.
class RecordingRootWindow : public client::RootWindow, public client::BrowserWindow::Delegate {
 public:
  // Windows share one log only when the caller passes the same pointer; by default each window
  // gets a fresh one.
  explicit RecordingRootWindow(std::shared_ptr<CallLog> log = std::make_shared<CallLog>(),
                               bool host_browser = false)
      : log_(std::move(log)), host_browser_(host_browser) {}

  // What StartGame answers (true: the game started).
  bool start_game_result = true;
  // Called after each recorded operation.
  std::function<void(const std::string& call)> on_call;
  // Browser-window events (OnBrowserReady, OnAddressChanged(...), ...), kept apart from the calls.
  std::vector<std::string> browser_events;

  const CallLog& log() const { return *log_; }
  std::shared_ptr<CallLog> shared_log() const { return log_; }
  client::RootWindow::Delegate* delegate() const { return delegate_; }
  client::BrowserWindow* browser_window() const { return browser_window_.get(); }
  // Where a window opened with off-screen rendering puts its browser's window (0: such windows
  // show their browser as an ordinary child window).
  engine::WindowHandle osr_parent = 0;
  bool is_popup() const { return popup_; }

  // Tells the manager that the window is gone, as the native window's destruction would.
  void Destroy() {
    // Does nothing before Init or InitAsPopup has stored a delegate; a hosted browser window is
    // left in place.
    if (delegate_) delegate_->OnWindowDestroyed(this);
  }

  // ---- client::RootWindow ------------------------------------------------------------------------
  void Init(client::RootWindow::Delegate* delegate, bool with_controls, bool with_osr, const engine::Rect& bounds,
            const engine::BrowserSettings& settings, const std::string& url) override {
    // Stored before the host_browser check, so tests can read the delegate and settings even when
    // no browser is hosted.
    delegate_ = delegate;
    settings_ = settings;
    Record("Init(" + Flag(with_controls) + "," + Flag(with_osr) + "," + url + ")");
    if (!host_browser_) return;
    // An empty requested rectangle becomes 1450 by 800 at the origin.
    const engine::Rect rect = bounds.IsEmpty() ? engine::Rect{0, 0, 1450, 800} : bounds;
    // The off-screen browser is made only when off-screen rendering is asked for and a parent
    // handle has been given; otherwise a with_osr window falls through to an ordinary browser with
    // parent 0.
    if (with_osr && osr_parent != 0) {
      // As the launcher's root window does with "off-screen-rendering-enabled".
      engine::OsrSettings osr_settings;
      // Without a main context the off-screen settings keep their defaults.
      if (client::MainContext* context = client::MainContext::Get()) context->PopulateOsrSettings(&osr_settings);
      browser_window_ = std::make_unique<client::BrowserWindowOsrWin>(this, url, osr_settings);
      // In hosting mode the delegate must be non-null, since the request context for this window
      // is asked of it.
      browser_window_->CreateBrowser(osr_parent, rect, settings, delegate->RequestContextFor(this));
      return;
    }
    browser_window_ = std::make_unique<client::BrowserWindowStdWin>(this, url);
    browser_window_->CreateBrowser(0, rect, settings, delegate->RequestContextFor(this));
  }
  void InitAsPopup(client::RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                   const engine::PopupFeatures& popup_features, engine::WindowInfo& window_info,
                   engine::ClientPtr& client, engine::BrowserSettings& settings) override {
    delegate_ = delegate;
    popup_ = true;
    Record("InitAsPopup(" + Flag(with_controls) + "," + Flag(with_osr) + ")");
    if (!host_browser_) return;
    // A popup's browser window starts with an empty address.
    browser_window_ = std::make_unique<client::BrowserWindowStdWin>(this, std::string());
    // Lets the browser window fill the popup's window info, client and settings, using the
    // temporary window's handle; the stored settings_ are not touched here.
    browser_window_->GetPopupConfig(client::TempWindowWin::GetWindowHandle(), window_info, client, settings);
  }
  void SetServiceLanguage(int language_index, bool download) override {
    Record("SetServiceLanguage(" + N(language_index) + "," + Flag(download) + ")");
  }
  void ApplyOptionLanguage(int resource_type, bool flag) override {
    Record("ApplyOptionLanguage(" + N(resource_type) + "," + Flag(flag) + ")");
  }
  bool DownloadServiceIniByIndex(int index) override {
    Record("DownloadServiceIniByIndex(" + N(index) + ")");
    // The downloads here always report success.
    return true;
  }
  bool DownloadServiceIniForServer(const std::string& s) override {
    Record("DownloadServiceIniForServer(" + s + ")");
    return true;
  }
  void SelectServer(const std::string& s) override { Record("SelectServer(" + s + ")"); }
  void SelectServerFile(const std::string& s) override { Record("SelectServerFile(" + s + ")"); }
  void SendSelectedServer() override { Record("SendSelectedServer()"); }
  void NoOperation() override { Record("NoOperation()"); }
  void SetStartArgument(const std::string& a) override { Record("SetStartArgument(" + a + ")"); }
  void RequestAutoPlay() override { Record("RequestAutoPlay()"); }
  void OpenUrl(const std::string& url) override { Record("OpenUrl(" + url + ")"); }
  void OnPageReady() override { Record("OnPageReady()"); }
  void SendOptions() override { Record("SendOptions()"); }
  void StartPatch() override { Record("StartPatch()"); }
  void StartCleanup() override { Record("StartCleanup()"); }
  void CheckClientRunning() override { Record("CheckClientRunning()"); }
  void CheckSteamGuard() override { Record("CheckSteamGuard()"); }
  void SetDisplayMode(int mode) override { Record("SetDisplayMode(" + N(mode) + ")"); }
  void SendErrorReport() override { Record("SendErrorReport()"); }
  void SendLauncherKey() override { Record("SendLauncherKey()"); }
  void SendLanguage() override { Record("SendLanguage()"); }
  void PushLauncherKey(const std::string& k) override { Record("PushLauncherKey(" + k + ")"); }
  void ShowErrorBox(const std::string& t) override { Record("ShowErrorBox(" + t + ")"); }
  void TerminateOwnProcess() override { Record("TerminateOwnProcess()"); }
  bool ForceGameClose() override {
    Record("ForceGameClose()");
    // Always reports that no game was forced to close.
    return false;
  }
  void GoogleLogin(const std::string& a) override { Record("GoogleLogin(" + a + ")"); }
  void SnsOAuthLogin(const std::string& a, const std::string& b) override { Record("SnsOAuthLogin(" + a + "," + b + ")"); }
  void SetSnsLocalHost(const std::string& h) override { Record("SetSnsLocalHost(" + h + ")"); }
  void SetEventLogFlags(const std::string& a, const std::string& b) override {
    Record("SetEventLogFlags(" + a + "," + b + ")");
  }
  void SendCapsLockState() override { Record("SendCapsLockState()"); }
  void ResetUserCache() override { Record("ResetUserCache()"); }
  void DeleteSnsCookies(const std::string& url) override { Record("DeleteSnsCookies(" + url + ")"); }
  void CompleteAccountToken(const std::string& a, const std::string& b) override {
    Record("CompleteAccountToken(" + a + "," + b + ")");
  }
  bool StartGame(const std::string& a) override {
    Record("StartGame(" + a + ")");
    return start_game_result;
  }
  void Show(int mode) override { Record("Show(" + N(mode) + ")"); }
  void Hide() override { Record("Hide()"); }
  void Minimize() override { Record("Minimize()"); }
  void SetBounds(int x, int y, int w, int h) override {
    Record("SetBounds(" + N(x) + "," + N(y) + "," + N(w) + "," + N(h) + ")");
  }
  void Close(bool force) override { Record("Close(" + Flag(force) + ")"); }
  void CloseSavingOptions() override { Record("CloseSavingOptions()"); }
  // std::to_string writes a float with six decimals, so a factor of 1.5 logs
  // "SetDeviceScaleFactor(1.500000)".
  void SetDeviceScaleFactor(float f) override { Record("SetDeviceScaleFactor(" + std::to_string(f) + ")"); }
  // Always 1, whatever SetDeviceScaleFactor was given.
  float GetDeviceScaleFactor() const override { return 1.0f; }
  engine::BrowserPtr GetBrowser() const override {
    // Null when no browser window is hosted.
    return browser_window_ ? browser_window_->GetBrowser() : nullptr;
  }
  // Always 0; this window has no native window of its own.
  engine::WindowHandle GetWindowHandle() const override { return 0; }

  const engine::BrowserSettings& settings() const { return settings_; }

  // ---- client::BrowserWindow::Delegate -----------------------------------------------------------
  void OnBrowserReady(engine::BrowserPtr browser) override { browser_events.push_back("OnBrowserReady"); }
  void OnBrowserGone() override { browser_events.push_back("OnBrowserGone"); }
  void OnAddressChanged(const std::string& url) override { browser_events.push_back("OnAddressChanged(" + url + ")"); }
  void OnTitleChanged(const std::string& title) override { browser_events.push_back("OnTitleChanged(" + title + ")"); }
  void OnFullscreenChanged(bool fullscreen) override {
    browser_events.push_back("OnFullscreenChanged(" + Flag(fullscreen) + ")");
  }
  void OnLoadingChanged(bool is_loading, bool back, bool forward) override {
    // Only the loading flag is noted; the back and forward flags are dropped.
    browser_events.push_back("OnLoadingChanged(" + Flag(is_loading) + ")");
  }
  void OnDragRegionsChanged(const std::vector<engine::DraggableRegion>& regions) override {
    // Only the number of regions is noted, e.g. three regions give "OnDragRegionsChanged(3)".
    browser_events.push_back("OnDragRegionsChanged(" + N(static_cast<int>(regions.size())) + ")");
  }

 private:
  static std::string N(int value) { return std::to_string(value); }
  static std::string Flag(bool value) { return value ? "1" : "0"; }
  // The call is already in the log when on_call runs, so a hook that reads the log sees its own
  // call last.
  void Record(const std::string& call) {
    log_->push_back(call);
    if (on_call) on_call(call);
  }

  std::shared_ptr<CallLog> log_;
  // Fixed at construction; decides whether Init and InitAsPopup build a browser window or only
  // log.
  const bool host_browser_;
  client::RootWindow::Delegate* delegate_ = nullptr;
  bool popup_ = false;
  engine::BrowserSettings settings_;
  // Owns the hosted browser window; empty unless host_browser was set and Init or InitAsPopup ran.
  std::unique_ptr<client::BrowserWindow> browser_window_;
};

// Installs a factory of recording windows for its lifetime; every window made is kept in
// `windows` and writes into one shared log unless `separate_logs` is set.
class ScopedRecordingWindows {
 public:
  explicit ScopedRecordingWindows(bool host_browser = false, bool separate_logs = false)
      : log(std::make_shared<CallLog>()) {
    // The factory captures this, which is why copying is deleted and why this object must outlive
    // every window the manager creates through it.
    previous_ = client::RootWindowManager::SetRootWindowFactory([this, host_browser, separate_logs] {
      // With separate_logs each window gets a fresh log, and the shared log stays empty.
      auto window = std::make_shared<RecordingRootWindow>(separate_logs ? std::make_shared<CallLog>() : log,
                                                          host_browser);
      // Read when each window is made, so setting osr_parent affects later windows only.
      window->osr_parent = osr_parent;
      // The list keeps a shared reference, so windows stay inspectable after the manager lets go
      // of them.
      windows.push_back(window);
      return window;
    });
  }
  // Puts back the factory that was installed before this one.
  ~ScopedRecordingWindows() { client::RootWindowManager::SetRootWindowFactory(previous_); }
  ScopedRecordingWindows(const ScopedRecordingWindows&) = delete;
  ScopedRecordingWindows& operator=(const ScopedRecordingWindows&) = delete;

  std::shared_ptr<CallLog> log;
  std::vector<std::shared_ptr<RecordingRootWindow>> windows;
  // Given to every window made from now on (see RecordingRootWindow::osr_parent).
  engine::WindowHandle osr_parent = 0;

 private:
  client::RootWindowManager::RootWindowFactory previous_;
};

}  // namespace shelltest
