// The off-screen window's native window on Qt: an OsrGLWidget child of the parent's widget.
// Handles given out for widgets are their addresses; a parent handle becomes a widget only when
// a live widget of this process has it, so no unknown number is ever used as a pointer.
// Install() makes it the native window of every off-screen window (the launcher calls it once at
// start-up, after the engine made its application). UI thread.
#pragma once

#include <QPointer>

#include <memory>

#include "QZLauncherCEF/cefclient/browser/osr_native_window.h"
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_gl_widget.h"

class QWidget;

namespace client {

class OsrNativeWindowQt : public OsrNativeWindow {
 public:
  OsrNativeWindowQt() = default;
  ~OsrNativeWindowQt() override;

  static void Install();
  // The live widget whose handle this is; null for 0 and for numbers no widget has.
  static QWidget* WidgetForHandle(engine::WindowHandle handle);
  static engine::WindowHandle HandleOf(const QWidget* widget);

  bool Create(engine::WindowHandle parent, const engine::Rect& rect, std::uint32_t background_color,
              Host* host) override;
  void Destroy() override;
  engine::WindowHandle GetHandle() const override { return HandleOf(widget_.data()); }
  bool IsVisible() const override;
  void Show() override;
  void SetBounds(const engine::Rect& rect) override;
  engine::Rect GetClientRect() const override;
  void SetFocus() override;
  engine::Point ClientToScreen(const engine::Point& point) const override;
  engine::Point ScreenToClient(const engine::Point& point) const override;
  engine::Point GetCursorPos() const override;
  bool IsWindowAt(const engine::Point& screen_point) const override;
  void SetCursor(engine::CursorType cursor) override;
  // Qt gives the pressed widget the mouse until the buttons are released.
  void SetCapture() override {}
  void ReleaseCapture() override {}
  bool HasCapture() const override { return false; }
  // Qt reports the mouse leaving a widget without being asked.
  void TrackMouseLeave() override {}
  std::uint32_t GetDoubleClickTime() const override;
  engine::Size GetDoubleClickSize() const override;
  bool MakeCurrent() override;
  void DoneCurrent() override;
  void ScheduleRender() override;
  void RegisterDragDrop(std::shared_ptr<DropTargetWin> target) override;
  void RevokeDragDrop() override;
  HResult DoDragDrop(const DataObjectWin& data_object, const DropSourceWin& drop_source,
                     std::uint32_t allowed_effects, std::uint32_t& effect) override;

  OsrGLWidget* widget() const { return widget_.data(); }

 private:
  float Ratio() const { return widget_ ? widget_->Ratio() : 1.0f; }

  QPointer<OsrGLWidget> widget_;
  QMetaObject::Connection destroyed_connection_;
  Host* host_ = nullptr;
};

}  // namespace client
