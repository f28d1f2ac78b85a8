// A launcher root window as the root window manager sees it: a top-level window hosting one
// browser window, and the operations the page's requests reach through the manager's forwarders.
// The launcher's implementation is RootWindowWin; tests use a recording one.
//
// Root windows are shared objects (std::shared_ptr); the manager holds one reference per window
// it keeps. Every operation runs on the main (UI) thread, except InitAsPopup, which the client
// handler's popup hook may call on another engine thread.
#pragma once

#include <memory>
#include <string>

#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/Client.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

class RootWindow {
 public:
  // What a root window asks of its owner (the root window manager). Main thread.
  class Delegate {
   public:
    // The request context the window's browser is made with.
    virtual engine::RequestContextPtr RequestContextFor(RootWindow* root_window) = 0;
    // A test command of the debug menu (ids 32700 to 32715).
    virtual void OnTestAction(RootWindow* root_window, int test_id) = 0;
    // The user asked to leave the launcher (closes every window).
    virtual void OnExitRequested(RootWindow* root_window) = 0;
    // The native window and its browser are both gone.
    virtual void OnWindowDestroyed(RootWindow* root_window) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // Show modes of Show.
  enum ShowMode { kShowNormal = 0, kShowMinimized = 1, kShowMaximized = 2 };
  // Display modes of SetDisplayMode.
  enum DisplayMode { kDisplayNormal = 0, kDisplayMini = 1 };

  virtual ~RootWindow() = default;

  // Creates the window and its browser for `url`; `bounds` empty = the launcher's own size.
  virtual void Init(Delegate* delegate, bool with_controls, bool with_osr, const engine::Rect& bounds,
                    const engine::BrowserSettings& settings, const std::string& url) = 0;
  // Prepares the window of a popup the engine is about to create: fills the window information,
  // the client and the settings the popup browser is made with. May run on any thread.
  virtual void InitAsPopup(Delegate* delegate, bool with_controls, bool with_osr,
                           const engine::PopupFeatures& popup_features, engine::WindowInfo& window_info,
                           engine::ClientPtr& client, engine::BrowserSettings& settings) = 0;

  // Server choice and service configuration. `download`: also fetch the language's resource file.
  // The downloads answer whether the service file was fetched.
  virtual void SetServiceLanguage(int language_index, bool download) = 0;
  virtual void ApplyOptionLanguage(int resource_type, bool download) = 0;
  virtual bool DownloadServiceIniByIndex(int index) = 0;
  virtual bool DownloadServiceIniForServer(const std::string& server) = 0;
  virtual void SelectServer(const std::string& server) = 0;
  virtual void SelectServerFile(const std::string& server) = 0;
  virtual void SendSelectedServer() = 0;
  virtual void NoOperation() = 0;

  // Options, language and account actions. OpenUrl is given http(s) URLs only.
  virtual void SetStartArgument(const std::string& argument) = 0;
  virtual void RequestAutoPlay() = 0;
  virtual void OpenUrl(const std::string& url) = 0;
  virtual void OnPageReady() = 0;
  virtual void SendOptions() = 0;

  // Patch and cleanup threads, Steam guard.
  virtual void StartPatch() = 0;
  virtual void StartCleanup() = 0;
  virtual void CheckClientRunning() = 0;
  virtual void CheckSteamGuard() = 0;

  virtual void SetDisplayMode(int mode) = 0;
  virtual void SendErrorReport() = 0;
  virtual void SendLauncherKey() = 0;
  virtual void SendLanguage() = 0;
  virtual void PushLauncherKey(const std::string& key) = 0;
  virtual void ShowErrorBox(const std::string& text) = 0;
  virtual void TerminateOwnProcess() = 0;
  // Asks to end a running game; true while a game still runs afterwards.
  virtual bool ForceGameClose() = 0;

  // Social logins.
  virtual void GoogleLogin(const std::string& argument) = 0;
  virtual void SnsOAuthLogin(const std::string& first, const std::string& second) = 0;
  virtual void SetSnsLocalHost(const std::string& host) = 0;

  virtual void SetEventLogFlags(const std::string& event_log, const std::string& family) = 0;
  virtual void SendCapsLockState() = 0;
  virtual void ResetUserCache() = 0;
  virtual void DeleteSnsCookies(const std::string& url) = 0;
  virtual void CompleteAccountToken(const std::string& token, const std::string& extra) = 0;

  // Starts the game with the page's argument. True only when the game process was started (not
  // when the window refused, found the game running, began a patch instead, or failed).
  virtual bool StartGame(const std::string& argument) = 0;

  // The native window.
  virtual void Show(int mode) = 0;
  virtual void Hide() = 0;
  virtual void Minimize() = 0;
  virtual void SetBounds(int x, int y, int width, int height) = 0;
  virtual void Close(bool force) = 0;
  virtual void CloseSavingOptions() = 0;
  virtual void SetDeviceScaleFactor(float device_scale_factor) = 0;
  virtual float GetDeviceScaleFactor() const = 0;
  // The window's browser; null before it exists and after it closed.
  virtual engine::BrowserPtr GetBrowser() const = 0;
  virtual engine::WindowHandle GetWindowHandle() const = 0;
};

using RootWindowPtr = std::shared_ptr<RootWindow>;

}  // namespace client
