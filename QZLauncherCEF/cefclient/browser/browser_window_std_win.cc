/*
 * Hosts the browser as a child window of the root window. The engine creates that window from a
 * WindowInfo, and later calls act on the browser's own window through browser_, so each of them
 * does nothing until browser_ is set.
 */
#include "QZLauncherCEF/cefclient/browser/browser_window_std_win.h"

#include "QZLauncherCEF/cefclient/browser/client_handler_std.h"

namespace client {

BrowserWindowStdWin::BrowserWindowStdWin(Delegate* delegate, const std::string& startup_url)
    : BrowserWindow(delegate), startup_url_(startup_url) {
  client_handler_ = std::make_shared<ClientHandlerStd>(this, startup_url);
}

void BrowserWindowStdWin::CreateBrowser(engine::WindowHandle parent, const engine::Rect& rect,
                                        const engine::BrowserSettings& settings,
                                        engine::RequestContextPtr request_context) {
  engine::Engine* e = engine::Engine::Get();
  // Without an engine or a handler, nothing is created and no callback follows.
  if (!e || !client_handler_) return;
  engine::WindowInfo info;
  info.parent = parent;
  info.bounds = rect;
  info.visible = true;
  e->CreateBrowser(info, client_handler_, startup_url_, settings, std::move(request_context));
}

void BrowserWindowStdWin::GetPopupConfig(engine::WindowHandle parent, engine::WindowInfo& window_info,
                                         engine::ClientPtr& client, engine::BrowserSettings& settings) {
  // A child of the same style, sized when it is shown (ShowPopup).
  window_info.bounds = engine::Rect{};
  window_info.windowless = false;
  window_info.visible = true;
  client = client_handler_;
}

void BrowserWindowStdWin::ShowPopup(engine::WindowHandle parent, int x, int y, int width, int height) {
  if (!browser_) return;
  // The popup was created visible with empty bounds; here it is moved under `parent` and given its
  // real size.
  browser_->SetParentWindow(parent);
  browser_->SetWindowBounds({x, y, width, height});
  browser_->ShowWindow(engine::ShowMode::kNormal);
}

void BrowserWindowStdWin::Show() {
  if (browser_) browser_->ShowWindow(engine::ShowMode::kNormal);
}

void BrowserWindowStdWin::Hide() {
  if (!browser_) return;
  const engine::Rect bounds = browser_->GetWindowBounds();
  // The origin is kept, so a later SetBounds gives the window its size back.
  browser_->SetWindowBounds({bounds.x, bounds.y, 0, 0});
}

void BrowserWindowStdWin::SetBounds(int x, int y, int width, int height) {
  if (browser_) browser_->SetWindowBounds({x, y, width, height});
}

void BrowserWindowStdWin::SetFocus(bool focus) {
  if (browser_) browser_->SetFocus(focus);
}

engine::WindowHandle BrowserWindowStdWin::GetWindowHandle() const {
  // 0 stands for "no window" while no browser exists.
  return browser_ ? browser_->GetWindowHandle() : 0;
}

}  // namespace client
