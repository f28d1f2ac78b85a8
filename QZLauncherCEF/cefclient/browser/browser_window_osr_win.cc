/*
 * Wraps an OsrWindowWin that renders the browser off screen and shares it with a ClientHandlerOsr
 * made in the constructor. Calls from the root window are forwarded to that window while it
 * exists. Once the browser has closed or the wrapper is destroyed, ReleaseOsrWindow cuts both
 * links to the window, and every forwarding method becomes a no-op.
 */
#include "QZLauncherCEF/cefclient/browser/browser_window_osr_win.h"

#include "QZLauncherCEF/cefclient/browser/client_handler_osr.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"

namespace client {

namespace {

// The accepted range of device scale factors, inclusive at both ends.
constexpr float kMinScaleFactor = 1.0f;
constexpr float kMaxScaleFactor = 4.0f;

}  // namespace

BrowserWindowOsrWin::BrowserWindowOsrWin(BrowserWindow::Delegate* delegate, const std::string& startup_url,
                                         const OsrRenderer::Settings& settings)
    : BrowserWindow(delegate),
      startup_url_(startup_url),
      transparent_(settings.transparent_painting),
      osr_window_(OsrWindowWin::Create(this, settings)),
      device_scale_factor_(client::GetDeviceScaleFactor()) {
  // The handler is made in the body, after osr_window_ exists, so it is given the live window.
  client_handler_ = std::make_shared<ClientHandlerOsr>(this, osr_window_, startup_url);
}

BrowserWindowOsrWin::~BrowserWindowOsrWin() { ReleaseOsrWindow(); }

void BrowserWindowOsrWin::ReleaseOsrWindow() {
  // Runs from both OnBrowserClosed and the destructor; the null check turns the second call into a
  // no-op.
  if (!osr_window_) return;
  // The client must not reach the window once this wrapper let go of it.
  if (auto osr_client = std::dynamic_pointer_cast<ClientHandlerOsr>(client_handler_)) osr_client->DetachOsrDelegate();
  // Next the window stops calling back into this wrapper; dropping the reference afterwards may
  // destroy it.
  osr_window_->DetachDelegate();
  osr_window_.reset();
}

void BrowserWindowOsrWin::OnBrowserClosed(engine::BrowserPtr browser) {
  // The window is released before the base class passes the close on, so calls made in response
  // are no longer forwarded to it.
  ReleaseOsrWindow();
  BrowserWindow::OnBrowserClosed(browser);
}

void BrowserWindowOsrWin::CreateBrowser(engine::WindowHandle parent, const engine::Rect& rect,
                                        const engine::BrowserSettings& settings,
                                        engine::RequestContextPtr request_context) {
  if (!osr_window_ || !client_handler_) return;
  osr_window_->CreateBrowser(parent, rect, client_handler_, settings, std::move(request_context), startup_url_);
}

void BrowserWindowOsrWin::GetPopupConfig(engine::WindowHandle parent, engine::WindowInfo& window_info,
                                         engine::ClientPtr& client, engine::BrowserSettings& settings) {
  window_info.windowless = true;
  if (transparent_) settings.background_color = OsrRenderer::kTransparentPageBackground;
  client = client_handler_;
}

void BrowserWindowOsrWin::ShowPopup(engine::WindowHandle parent, int x, int y, int width, int height) {
  if (osr_window_) osr_window_->ShowPopup(parent, x, y, width, height);
}

void BrowserWindowOsrWin::Show() {
  if (osr_window_) osr_window_->Show();
}

void BrowserWindowOsrWin::Hide() {
  if (osr_window_) osr_window_->Hide();
}

void BrowserWindowOsrWin::SetBounds(int x, int y, int width, int height) {
  if (osr_window_) osr_window_->SetBounds(x, y, width, height);
}

void BrowserWindowOsrWin::SetFocus(bool focus) {
  // Losing focus is not forwarded; only gaining it is.
  if (osr_window_ && focus) osr_window_->SetFocus();
}

void BrowserWindowOsrWin::SetDeviceScaleFactor(float device_scale_factor) {
  // For example, 0.5 and 5.0 are ignored and 1.5 is stored; the value is kept even when no window
  // remains to receive it.
  if (device_scale_factor == device_scale_factor_ || device_scale_factor < kMinScaleFactor ||
      device_scale_factor > kMaxScaleFactor) {
    return;
  }
  device_scale_factor_ = device_scale_factor;
  if (osr_window_) osr_window_->SetDeviceScaleFactor(device_scale_factor);
}

}  // namespace client
