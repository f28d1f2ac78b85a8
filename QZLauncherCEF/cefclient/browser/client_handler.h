// The client of every browser the launcher creates (the launcher page, popups): hosts the browser
// side of the page's query channel ("cefQuery", answered by LauncherQueryHandler for the launcher
// page's own origin only), reports address, title, loading, fullscreen and draggable-region changes
// and a main frame's failed load to its delegate (the browser window), appends page console
// messages to "console.log" (never with the launch token), keeps the context menu and DevTools
// behind the DEBUG flag, and turns popups and new-tab links into root windows (http and https
// addresses, and the launcher page's own document for its option window).
//
// Two concrete clients derive from it: ClientHandlerStd (windowed browser) and ClientHandlerOsr
// (off-screen browser). Clients are shared objects (std::shared_ptr).
//
// Threads: the engine calls the callbacks on its UI thread (OnBeforePopup may come from another
// engine thread). Delegate calls happen on the main thread only: the Notify* family and
// DetachDelegate re-post themselves there when called elsewhere. The browser count, the router
// and its handlers are touched on the engine UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Client.h"
#include "QZLauncherCEF/engine/QueryRouter.h"

namespace client {

class ClientHandler : public engine::Client, public std::enable_shared_from_this<ClientHandler> {
 public:
  // What the client reports to its browser window. Main thread.
  class Delegate {
   public:
    virtual void OnBrowserCreated(engine::BrowserPtr browser) = 0;
    virtual void OnBrowserClosing(engine::BrowserPtr browser) = 0;
    virtual void OnBrowserClosed(engine::BrowserPtr browser) = 0;
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetTitle(const std::string& title) = 0;
    virtual void OnSetFullscreen(bool fullscreen) = 0;
    virtual void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    virtual void OnSetDraggableRegions(const std::vector<engine::DraggableRegion>& regions) = 0;
    // The main frame's page could not be loaded; `reason` names the error and the address (the
    // launch token removed). A stopped or replaced load is no failure.
    virtual void OnSetLoadFailed(const std::string& reason) {}

   protected:
    virtual ~Delegate() = default;
  };

  // The engine's error code of a load that was stopped or replaced by another (not a failure).
  static constexpr int kLoadAbortedError = -3;

  // Context-menu command ids.
  enum MenuId {
    kShowDevTools = 26500,
    kCloseDevTools = 26501,
    kInspectElement = 26502,
    kTestMenu = 26503,
    kTestCheckItem = 26504,
    kTestRadioItem1 = 26505,
    kTestRadioItem2 = 26506,
    kTestRadioItem3 = 26507,
  };

  // Storage quota a page may ask for: 20 MiB.
  static constexpr std::int64_t kMaxQuotaBytes = 20 * 1024 * 1024;

  ~ClientHandler() override;

  // Forgets the delegate; later notifications are dropped. Any thread (hops to the main thread).
  void DetachDelegate();

  // DevTools of `browser` in a window of the engine's own. DEBUG flag only (the menu decides).
  void ShowDevTools(engine::BrowserPtr browser, const engine::Point& inspect_element_at);
  void CloseDevTools(engine::BrowserPtr browser);

  // A popup root window for a popup the engine is about to make: it fills the window
  // information, client and settings. False when there is no root window manager. Any thread.
  bool CreatePopupWindow(engine::BrowserPtr browser, bool is_devtools,
                         const engine::PopupFeatures& popup_features, engine::WindowInfo& window_info,
                         engine::ClientPtr& client, engine::BrowserSettings& settings);

  bool is_osr() const { return is_osr_; }
  const std::string& startup_url() const { return startup_url_; }
  const std::string& console_log_file() const { return console_log_file_; }
  int browser_count() const { return browser_count_; }

  // ---- engine::Client --------------------------------------------------------------------------
  engine::QueryRouter* GetQueryRouter() override { return message_router_.get(); }
  bool OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source,
                                const engine::ProcessMessage& message) override;

  void OnBeforeContextMenu(engine::BrowserPtr browser, engine::FramePtr frame,
                           const engine::ContextMenuParams& params, engine::ContextMenuModel& model) override;
  bool OnContextMenuCommand(engine::BrowserPtr browser, engine::FramePtr frame,
                            const engine::ContextMenuParams& params, int command_id,
                            std::uint32_t event_flags) override;

  void OnAddressChange(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& url) override;
  void OnTitleChange(engine::BrowserPtr browser, const std::string& title) override;
  void OnFullscreenModeChange(engine::BrowserPtr browser, bool fullscreen) override;
  bool OnConsoleMessage(engine::BrowserPtr browser, engine::LogSeverity level, const std::string& message,
                        const std::string& source, int line) override;

  void OnBeforeDownload(engine::BrowserPtr browser, const engine::DownloadItem& item,
                        const std::string& suggested_name, DownloadProceed proceed) override;

  bool OnDragEnter(engine::BrowserPtr browser, std::uint32_t operations_mask) override;
  void OnDraggableRegionsChanged(engine::BrowserPtr browser,
                                 const std::vector<engine::DraggableRegion>& regions) override;

  bool OnPermissionRequest(engine::BrowserPtr browser, const std::string& origin_url,
                           engine::PermissionKind kind) override;
  bool OnPreKeyEvent(engine::BrowserPtr browser, const engine::KeyEvent& event,
                     bool* is_keyboard_shortcut) override;

  bool OnBeforePopup(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& target_url,
                     engine::WindowOpenDisposition disposition, bool user_gesture,
                     const engine::PopupFeatures& features, engine::WindowInfo& window_info,
                     engine::ClientPtr& client, engine::BrowserSettings& settings) override;
  void OnAfterCreated(engine::BrowserPtr browser) override;
  bool DoClose(engine::BrowserPtr browser) override;
  void OnBeforeClose(engine::BrowserPtr browser) override;

  void OnLoadingStateChange(engine::BrowserPtr browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadError(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                   const std::string& error_text, const std::string& failed_url) override;

  bool OnBeforeBrowse(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& url,
                      bool is_redirect) override;
  bool OnOpenURLFromTab(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& target_url,
                        engine::WindowOpenDisposition disposition, bool user_gesture) override;
  bool OnQuotaRequest(engine::BrowserPtr browser, const std::string& origin_url,
                      std::int64_t new_size) override;
  bool OnProtocolExecution(engine::BrowserPtr browser, const std::string& url) override;
  bool OnCertificateError(engine::BrowserPtr browser, int error_code, const std::string& request_url) override;
  void OnRenderProcessTerminated(engine::BrowserPtr browser, engine::TerminationStatus status) override;

  // ---- notifications to the delegate (main thread; re-posted there from elsewhere) -------------
  void NotifyBrowserCreated(engine::BrowserPtr browser);
  void NotifyBrowserClosing(engine::BrowserPtr browser);
  void NotifyBrowserClosed(engine::BrowserPtr browser);
  void NotifyAddress(const std::string& url);
  void NotifyTitle(const std::string& title);
  void NotifyFullscreen(bool fullscreen);
  void NotifyLoadingState(bool is_loading, bool can_go_back, bool can_go_forward);
  void NotifyDraggableRegions(const std::vector<engine::DraggableRegion>& regions);
  void NotifyLoadFailed(const std::string& reason);

 protected:
  ClientHandler(Delegate* delegate, bool is_osr, const std::string& startup_url);

 private:
  // Runs `task` with this client on the main thread later.
  void PostToMainThread(std::function<void(ClientHandler&)> task);
  // Calls the delegate on the main thread: at once when already there, else posted; nothing when
  // there is no delegate by then.
  void NotifyDelegate(std::function<void(Delegate&)> call);
  bool IsLauncherOrigin(const std::string& url) const;
  // True when `url` is the launcher page's own document (query and fragment aside): the page opens
  // its option window on itself, also when it is a local file.
  bool IsLauncherPage(const std::string& url) const;
  void AppendConsoleRecord(const std::string& message, const std::string& source, int line) const;

  const bool is_osr_;
  const std::string startup_url_;
  bool mouse_cursor_change_disabled_ = false;
  std::shared_ptr<engine::QueryRouter> message_router_;
  std::vector<std::shared_ptr<engine::QueryHandler>> message_handlers_;
  Delegate* delegate_ = nullptr;
  bool check_item_ = true;
  int radio_item_ = 0;
  int browser_count_ = 0;
  std::string console_log_file_;
};

}  // namespace client
