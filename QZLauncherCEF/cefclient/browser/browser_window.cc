/*
 * Passes each browser event on to the delegate. Creation stores the browser, and closing marks the
 * window as closing. On close, the browser is dropped and the client handler is detached and
 * released before the delegate hears that the browser is gone.
 */
#include "QZLauncherCEF/cefclient/browser/browser_window.h"

namespace client {

BrowserWindow::~BrowserWindow() {
  // Notifications still on their way must not reach this object.
  if (client_handler_) client_handler_->DetachDelegate();
}

void BrowserWindow::OnBrowserCreated(engine::BrowserPtr browser) {
  browser_ = browser;
  delegate_->OnBrowserReady(browser);
}

void BrowserWindow::OnBrowserClosing(engine::BrowserPtr browser) { is_closing_ = true; }

void BrowserWindow::OnBrowserClosed(engine::BrowserPtr browser) {
  browser_.reset();
  if (client_handler_) {
    client_handler_->DetachDelegate();
    // After the reset the destructor finds no handler, so it does not detach a second time.
    client_handler_.reset();
  }
  delegate_->OnBrowserGone();
}

void BrowserWindow::OnSetAddress(const std::string& url) { delegate_->OnAddressChanged(url); }
void BrowserWindow::OnSetTitle(const std::string& title) { delegate_->OnTitleChanged(title); }
void BrowserWindow::OnSetFullscreen(bool fullscreen) { delegate_->OnFullscreenChanged(fullscreen); }

void BrowserWindow::OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) {
  delegate_->OnLoadingChanged(is_loading, can_go_back, can_go_forward);
}

void BrowserWindow::OnSetDraggableRegions(const std::vector<engine::DraggableRegion>& regions) {
  delegate_->OnDragRegionsChanged(regions);
}

void BrowserWindow::OnSetLoadFailed(const std::string& reason) { delegate_->OnLoadFailed(reason); }

}  // namespace client
