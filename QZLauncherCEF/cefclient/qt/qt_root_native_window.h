// A root window's native window on Qt: a frameless top-level widget that browsers are made in (it
// is registered with the Qt engine as a host window), reporting its events to the root window
// like a window procedure. The caption drag is decided by the root window and started here by the
// window kit's mouse filter (QtNativeWindowKit). UI thread.
#pragma once

#include <QPointer>

#include "QZLauncherCEF/cefclient/browser/native_window.h"

class QLineEdit;
class QWidget;

namespace client {

class QtFindDialog;
class QtRootWidget;

class QtRootNativeWindow : public NativeWindow {
 public:
  explicit QtRootNativeWindow(Delegate* delegate);
  // Removes the widget without calling the delegate.
  ~QtRootNativeWindow() override;

  bool Create(const Params& params) override;
  engine::WindowHandle GetHandle() const override { return handle_; }
  void Show(engine::ShowMode mode) override;
  bool IsVisible() const override;
  void SetBounds(const engine::Rect& bounds) override;
  engine::Rect GetBounds() const override;
  engine::Size GetClientSize() const override;
  void SetTitle(const std::string& title) override;
  void Activate() override;
  void PostClose() override;
  void Destroy() override;
  void CreateEditControl(const engine::Rect& bounds, int font_height) override;
  void SetEditText(const std::string& text) override;
  void ShowFindDialog() override;
  void ShowAboutDialog() override;

  // Qt side.
  QWidget* widget() const;
  Delegate* delegate() const { return delegate_; }
  // The widget's close event: true when the window must stay.
  bool OnCloseEvent();

 private:
  void ReleaseWidget();
  double PixelRatio() const;

  Delegate* delegate_;
  QPointer<QtRootWidget> widget_;
  QPointer<QLineEdit> edit_;
  QPointer<QtFindDialog> find_;
  engine::WindowHandle handle_ = 0;
};

}  // namespace client
