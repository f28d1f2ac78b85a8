// The splash on Qt: a frameless, translucent window above the others showing a PNG at its own size,
// centred on the primary screen; it never takes the focus. Built-in images come from the shell's
// resources (":/shell/splash/<id>.png"). UI thread.
#pragma once

#include <QPointer>

#include "QZLauncherCEF/cefclient/browser/native_window.h"

class QWidget;

namespace client {

class QtSplashWidget;

class QtSplashWindow : public SplashWindow {
 public:
  QtSplashWindow();
  ~QtSplashWindow() override;

  bool Show(const SplashImage& image) override;
  void Close() override;
  bool IsVisible() const override;

  QWidget* widget() const;

 private:
  QPointer<QtSplashWidget> widget_;
};

}  // namespace client
