// The browser a root window hosts, seen the same way whether it is a child window
// (BrowserWindowStdWin) or rendered off screen into a window of its own (BrowserWindowOsrWin):
// it creates the browser, receives the client's notifications and passes them on to the root
// window. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/client_handler.h"
#include "QZLauncherCEF/engine/Engine.h"

namespace client {

class BrowserWindow : public ClientHandler::Delegate {
 public:
  // What the browser window reports to its root window. Main thread.
  class Delegate {
   public:
    virtual void OnBrowserReady(engine::BrowserPtr browser) = 0;
    // The browser closed; the browser window no longer has one.
    virtual void OnBrowserGone() = 0;
    virtual void OnAddressChanged(const std::string& url) = 0;
    virtual void OnTitleChanged(const std::string& title) = 0;
    virtual void OnFullscreenChanged(bool fullscreen) = 0;
    virtual void OnLoadingChanged(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    virtual void OnDragRegionsChanged(const std::vector<engine::DraggableRegion>& regions) = 0;
    // The page could not be loaded (ClientHandler::Delegate::OnSetLoadFailed).
    virtual void OnLoadFailed(const std::string& reason) {}

   protected:
    virtual ~Delegate() = default;
  };

  ~BrowserWindow() override;
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // ClientHandler::Delegate: kept, passed on, or (closing) remembered.
  void OnBrowserCreated(engine::BrowserPtr browser) override;
  void OnBrowserClosing(engine::BrowserPtr browser) override;
  void OnBrowserClosed(engine::BrowserPtr browser) override;
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnSetFullscreen(bool fullscreen) override;
  void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnSetDraggableRegions(const std::vector<engine::DraggableRegion>& regions) override;
  void OnSetLoadFailed(const std::string& reason) override;

  // Creates the browser in `parent` at `rect` (asynchronously: OnBrowserReady follows).
  virtual void CreateBrowser(engine::WindowHandle parent, const engine::Rect& rect,
                             const engine::BrowserSettings& settings,
                             engine::RequestContextPtr request_context) = 0;
  // What a popup browser this window will host is made with.
  virtual void GetPopupConfig(engine::WindowHandle parent, engine::WindowInfo& window_info,
                              engine::ClientPtr& client, engine::BrowserSettings& settings) = 0;
  // Moves a popup browser made with GetPopupConfig into `parent` and shows it.
  virtual void ShowPopup(engine::WindowHandle parent, int x, int y, int width, int height) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetBounds(int x, int y, int width, int height) = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual void SetDeviceScaleFactor(float device_scale_factor) = 0;
  virtual float GetDeviceScaleFactor() const = 0;
  virtual engine::WindowHandle GetWindowHandle() const = 0;

  engine::BrowserPtr GetBrowser() const { return browser_; }
  bool IsClosing() const { return is_closing_; }
  std::shared_ptr<ClientHandler> client_handler() const { return client_handler_; }

 protected:
  explicit BrowserWindow(Delegate* delegate) : delegate_(delegate) {}

  Delegate* const delegate_;
  engine::BrowserPtr browser_;
  std::shared_ptr<ClientHandler> client_handler_;  // made by the derived class
  bool is_closing_ = false;
};

}  // namespace client
