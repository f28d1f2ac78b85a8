// The events a browser's client answers. Every method has the engine's default (no action; false
// or nothing returned), so a client overrides only what it needs. The engine calls them on its UI
// thread; OnBeforePopup may come from another engine thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/EngineTypes.h"

namespace engine {

class QueryRouter;
class RenderHandler;

class Client {
 public:
  virtual ~Client() = default;

  // The browser-side router that receives this client's page queries (null: every query fails).
  virtual QueryRouter* GetQueryRouter() { return nullptr; }
  // The off-screen callbacks of a windowless browser (null for a windowed one).
  virtual RenderHandler* GetRenderHandler() { return nullptr; }

  // Life span. OnBeforePopup returns true to cancel the popup; it may change the window
  // information, the client and the settings the popup is made with.
  virtual bool OnBeforePopup(BrowserPtr browser, FramePtr frame, const std::string& target_url,
                             WindowOpenDisposition disposition, bool user_gesture,
                             const PopupFeatures& features, WindowInfo& window_info,
                             std::shared_ptr<Client>& client, BrowserSettings& settings) {
    return false;
  }
  virtual void OnAfterCreated(BrowserPtr browser) {}
  // Returns true to stop the engine closing the native window itself.
  virtual bool DoClose(BrowserPtr browser) { return false; }
  virtual void OnBeforeClose(BrowserPtr browser) {}

  // Load.
  virtual void OnLoadingStateChange(BrowserPtr browser, bool is_loading, bool can_go_back,
                                    bool can_go_forward) {}
  virtual void OnLoadError(BrowserPtr browser, FramePtr frame, int error_code,
                           const std::string& error_text, const std::string& failed_url) {}

  // Display.
  virtual void OnAddressChange(BrowserPtr browser, FramePtr frame, const std::string& url) {}
  virtual void OnTitleChange(BrowserPtr browser, const std::string& title) {}
  virtual void OnFullscreenModeChange(BrowserPtr browser, bool fullscreen) {}
  // Returns true to keep the message from the engine's own console output.
  virtual bool OnConsoleMessage(BrowserPtr browser, LogSeverity level, const std::string& message,
                                const std::string& source, int line) {
    return false;
  }

  // Keyboard: returns true to keep the event from the page.
  virtual bool OnPreKeyEvent(BrowserPtr browser, const KeyEvent& event, bool* is_keyboard_shortcut) {
    return false;
  }

  // Downloads: call `proceed` with the target path (empty cancels) and whether to ask the user,
  // before OnBeforeDownload returns. A download without an answer by then is cancelled, and a later
  // (or a second) call of `proceed` is refused: it does nothing, whatever it names.
  using DownloadProceed = std::function<void(const std::string& path, bool show_dialog)>;
  virtual void OnBeforeDownload(BrowserPtr browser, const DownloadItem& item,
                                const std::string& suggested_name, DownloadProceed proceed) {}

  // Permissions: true grants. Storage quota: true grants `new_size` bytes.
  virtual bool OnPermissionRequest(BrowserPtr browser, const std::string& origin_url,
                                   PermissionKind kind) {
    return false;
  }
  virtual bool OnQuotaRequest(BrowserPtr browser, const std::string& origin_url,
                              std::int64_t new_size) {
    return false;
  }

  // Requests. OnBeforeBrowse returns true to cancel the navigation; OnOpenURLFromTab true when the
  // client opened the URL itself; OnCertificateError true to continue despite the error (false
  // cancels the request); OnProtocolExecution true to let the system open an external scheme.
  virtual bool OnBeforeBrowse(BrowserPtr browser, FramePtr frame, const std::string& url,
                              bool is_redirect) {
    return false;
  }
  virtual bool OnOpenURLFromTab(BrowserPtr browser, FramePtr frame, const std::string& target_url,
                                WindowOpenDisposition disposition, bool user_gesture) {
    return false;
  }
  virtual bool OnCertificateError(BrowserPtr browser, int error_code, const std::string& request_url) {
    return false;
  }
  virtual bool OnProtocolExecution(BrowserPtr browser, const std::string& url) { return false; }
  virtual void OnRenderProcessTerminated(BrowserPtr browser, TerminationStatus status) {}

  // Drag and drop: OnDragEnter returns true to refuse the drag.
  virtual bool OnDragEnter(BrowserPtr browser, std::uint32_t operations_mask) { return false; }
  virtual void OnDraggableRegionsChanged(BrowserPtr browser,
                                         const std::vector<DraggableRegion>& regions) {}

  // Context menu: the client may rewrite the model (cleared = no menu) and handle commands.
  virtual void OnBeforeContextMenu(BrowserPtr browser, FramePtr frame,
                                   const ContextMenuParams& params, ContextMenuModel& model) {}
  virtual bool OnContextMenuCommand(BrowserPtr browser, FramePtr frame,
                                    const ContextMenuParams& params, int command_id,
                                    std::uint32_t event_flags) {
    return false;
  }

  // A message from the renderer side; returns true when handled.
  virtual bool OnProcessMessageReceived(BrowserPtr browser, ProcessId source,
                                        const ProcessMessage& message) {
    return false;
  }
};

using ClientPtr = std::shared_ptr<Client>;

}  // namespace engine
