// A browser shown as a child window of its root window, with a ClientHandlerStd. Main thread.
#pragma once

#include <string>

#include "QZLauncherCEF/cefclient/browser/browser_window.h"

namespace client {

class BrowserWindowStdWin : public BrowserWindow {
 public:
  // `startup_url`: the address the browser opens (and reloads after a renderer crash).
  BrowserWindowStdWin(Delegate* delegate, const std::string& startup_url);

  void CreateBrowser(engine::WindowHandle parent, const engine::Rect& rect,
                     const engine::BrowserSettings& settings,
                     engine::RequestContextPtr request_context) override;
  void GetPopupConfig(engine::WindowHandle parent, engine::WindowInfo& window_info, engine::ClientPtr& client,
                      engine::BrowserSettings& settings) override;
  void ShowPopup(engine::WindowHandle parent, int x, int y, int width, int height) override;
  void Show() override;
  // Shrinks the browser's window to 0 x 0 where it is.
  void Hide() override;
  void SetBounds(int x, int y, int width, int height) override;
  void SetFocus(bool focus) override;
  // A child window follows its parent's scale: nothing to do, 1.0.
  void SetDeviceScaleFactor(float device_scale_factor) override {}
  float GetDeviceScaleFactor() const override { return 1.0f; }
  engine::WindowHandle GetWindowHandle() const override;

 private:
  const std::string startup_url_;
};

}  // namespace client
