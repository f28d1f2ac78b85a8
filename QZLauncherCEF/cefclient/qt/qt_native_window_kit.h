// The native window kit on Qt: makes the root windows and splashes, answers the primary screen's
// size in device pixels, sets the windows' icon, and moves a root window when a left press lands
// on a point its root window says drags it (a mouse filter on the application, since the press
// goes to the browser's view inside the window). Installs itself as the process-wide kit for its
// lifetime. Make it after the engine's Initialize. UI thread.
#pragma once

#include <QObject>

#include <vector>

#include "QZLauncherCEF/cefclient/browser/native_window.h"

namespace client {

class QtRootNativeWindow;

class QtNativeWindowKit : public QObject, public NativeWindowKit {
 public:
  QtNativeWindowKit();
  ~QtNativeWindowKit() override;

  // The installed Qt kit, or null.
  static QtNativeWindowKit* Get();

  std::unique_ptr<NativeWindow> CreateWindow(NativeWindow::Delegate* delegate) override;
  std::unique_ptr<SplashWindow> CreateSplash() override;
  engine::Size GetPrimaryScreenSize() const override;
  void RegisterWindowClass(const std::wstring& class_name, std::uint32_t background) override;

  // Root windows whose presses the mouse filter checks (kept by the windows themselves).
  void AddRootWindow(QtRootNativeWindow* window);
  void RemoveRootWindow(QtRootNativeWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<QtRootNativeWindow*> windows_;
};

}  // namespace client
