// The Qt widget behind an off-screen window: a QOpenGLWidget with a compatibility OpenGL context
// (the renderer draws with the fixed-function pipeline) that hands Qt's key, mouse, focus, size and
// paint events to its host as the original platform's window messages, draws through the host,
// and passes the desktop's drags over it to the registered drop target. Owned by its Qt parent
// (the root window's widget). UI thread.
#pragma once

#include <QOpenGLWidget>

#include <cstdint>
#include <memory>

#include "QZLauncherCEF/cefclient/browser/data_object_win.h"
#include "QZLauncherCEF/cefclient/browser/drop_target_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_native_window.h"

class QDropEvent;
class QMimeData;

namespace client {

class OsrGLWidget : public QOpenGLWidget {
 public:
  OsrGLWidget(QWidget* parent, std::uint32_t background_color, OsrNativeWindow::Host* host);

  // Forgets the host (the window is being destroyed by its owner).
  void DetachHost() { host_ = nullptr; }
  void SetDropTarget(std::shared_ptr<DropTargetWin> target);
  // Draw soon; the next draw is not an exposure.
  void ScheduleRender();
  float Ratio() const { return static_cast<float>(devicePixelRatioF()); }

  // The mouse flags (MK_*) of Qt's button and keyboard state.
  static std::uint32_t MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  // Drop effects of Qt drop actions and the one action of chosen effects (copy, then move, then link).
  static std::uint32_t ToDropEffects(Qt::DropActions actions);
  static Qt::DropAction ToDropAction(std::uint32_t effects);
  // A data object with the drag's data, read in the formats the shell maps.
  static std::shared_ptr<DataObjectWin> ReadMimeData(const QMimeData& mime_data);
  static QMimeData* ToMimeData(const DataObjectWin& data_object);

 protected:
  void initializeGL() override;
  void paintGL() override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SendKey(QKeyEvent* event, bool press);
  void SendMouse(OsrMouseMessage::Kind kind, QMouseEvent* event);
  engine::Point ScreenPoint(const QPointF& local) const;
  void AnswerDrag(QDropEvent* event, HResult result, std::uint32_t effect);

  std::uint32_t background_color_;
  OsrNativeWindow::Host* host_;
  std::shared_ptr<DropTargetWin> drop_target_;
  std::shared_ptr<DataObjectWin> drag_data_;  // of the drag over the widget
  bool render_requested_ = false;
};

}  // namespace client
