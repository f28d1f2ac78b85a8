// A browser rendered off screen into a window of its own (OsrWindowWin, a child of the root
// window), with a ClientHandlerOsr whose off-screen delegate is that window. The root window
// uses it instead of BrowserWindowStdWin when "off-screen-rendering-enabled" is on. Main thread.
#pragma once

#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/browser_window.h"
#include "QZLauncherCEF/cefclient/browser/osr_window_win.h"

namespace client {

class BrowserWindowOsrWin : public BrowserWindow, public OsrWindowWin::Delegate {
 public:
  // `settings`: the off-screen renderer's (MainContext::PopulateOsrSettings).
  BrowserWindowOsrWin(BrowserWindow::Delegate* delegate, const std::string& startup_url,
                      const OsrRenderer::Settings& settings);
  ~BrowserWindowOsrWin() override;

  void OnBrowserClosed(engine::BrowserPtr browser) override;

  void CreateBrowser(engine::WindowHandle parent, const engine::Rect& rect, const engine::BrowserSettings& settings,
                     engine::RequestContextPtr request_context) override;
  // A windowless popup with this window's client; the parent stays as it is.
  void GetPopupConfig(engine::WindowHandle parent, engine::WindowInfo& window_info, engine::ClientPtr& client,
                      engine::BrowserSettings& settings) override;
  void ShowPopup(engine::WindowHandle parent, int x, int y, int width, int height) override;
  void Show() override;
  void Hide() override;
  void SetBounds(int x, int y, int width, int height) override;
  void SetFocus(bool focus) override;
  // Only factors from 1.0 to 4.0 that differ from the current one are passed on.
  void SetDeviceScaleFactor(float device_scale_factor) override;
  float GetDeviceScaleFactor() const override { return device_scale_factor_; }
  engine::WindowHandle GetWindowHandle() const override { return osr_hwnd_; }

  // OsrWindowWin::Delegate.
  void OnOsrNativeWindowCreated(engine::WindowHandle hwnd) override { osr_hwnd_ = hwnd; }

  OsrWindowWin* osr_window() const { return osr_window_.get(); }

 private:
  void ReleaseOsrWindow();

  const std::string startup_url_;
  const bool transparent_;
  std::shared_ptr<OsrWindowWin> osr_window_;
  float device_scale_factor_;
  engine::WindowHandle osr_hwnd_ = 0;
};

}  // namespace client
