// The off-screen side of a windowless browser on Qt WebEngine. Qt has no paint-buffer interface,
// so the browser's QWebEngineView is a top-level window that is never shown on screen
// (Qt::WA_DontShowOnScreen, and shown at all only once its render widget exists, so that the X
// server never maps it): it still renders, and this object captures its frames whenever it
// repaints, at most at the browser's frame rate, and hands them to the client's RenderHandler as
// BGRA buffers with the rectangle that changed (frames that change nothing are not sent). The
// host's size, focus, input and drag calls become synthesized Qt events on that view (a system
// key's flag rides in the native modifiers, its character is not typed). Cursor changes are not
// reported for a browser that disables them. Popup
// widgets (select lists) are kept off screen as well; their frames arrive as popup frames, and
// the host's mouse and key events inside them go to them. A drag the page starts is taken over:
// Qt's own drag is cancelled at once (the page sees it end) and the client's StartDragging runs
// the drag instead; data dropped back on the view arrives through the drag-target calls.
// UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include "QZLauncherCEF/engine/OsrHost.h"

class QMimeData;
class QWebEngineView;
class QWidget;

namespace engine {

class QtBrowser;

class QtOsrView : public QObject, public OsrHost {
 public:
  // `frame_rate`: the most frames a second that are captured (1 to 60).
  QtOsrView(std::weak_ptr<QtBrowser> browser, QWebEngineView* view, int frame_rate);
  ~QtOsrView() override;

  // Shows the view off screen at the size the render handler gives, or hides it.
  void SetShown(bool shown);
  // The browser is closing: no more frames or callbacks.
  void Close();

  // OsrHost.
  void WasResized() override;
  void WasHidden(bool hidden) override;
  void NotifyScreenInfoChanged() override;
  void Invalidate(PaintElementType type) override;
  void SendKeyEvent(const KeyEvent& event) override;
  void SendMouseClickEvent(const MouseEvent& event, MouseButtonType type, bool mouse_up,
                           int click_count) override;
  void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) override;
  void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) override;
  void SendFocusEvent(bool set_focus) override;
  void SendCaptureLostEvent() override;
  void DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                           std::uint32_t allowed_operations) override;
  void DragTargetDragOver(const MouseEvent& event, std::uint32_t allowed_operations) override;
  void DragTargetDragLeave() override;
  void DragTargetDrop(const MouseEvent& event) override;
  void DragSourceEndedAt(int x, int y, std::uint32_t operation) override;
  void DragSourceSystemDragEnded() override;

  // The smallest rectangle holding every pixel that differs between two frames of one size
  // (empty when none does); the whole frame when the sizes differ.
  static Rect ChangedRect(const QImage& before, const QImage& after);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One captured surface: the view or the popup widget.
  struct Surface {
    PaintElementType type = PaintElementType::kView;
    QPointer<QWidget> widget;
    QImage last;             // the frame last delivered
    bool force = false;      // deliver the next frame whole, changed or not
    qint64 last_capture = -1;
    QTimer timer;
  };

  // Shows the view off screen once its render widget exists (see the .cc).
  void ShowView();
  RenderHandler* Handler() const;
  QWidget* RenderWidget() const;
  void ApplyViewRect();
  void ScheduleCapture(Surface& surface);
  void Capture(Surface& surface);
  void OnPopupShown(QWidget* popup);
  void OnPopupGone();
  // The page sets its cursor on the render widget's scene item, which tells nobody: looked at
  // after mouse moves and with every frame.
  void PollCursor();
  void ReportCursor(int shape);
  void WatchForDrag(QObject* child);
  void TakeOverDrag(QObject* candidate);
  // Where a view point goes: the popup when it is over it, else the view.
  QWidget* MouseTarget(const MouseEvent& event, QPointF& local) const;
  void SendMouse(QEvent::Type type, const MouseEvent& event, Qt::MouseButton button);
  void FlushPendingKey();
  // One synthesized Qt key event of `event` (its key, modifiers, native code and system-key flag).
  void SendQtKey(QEvent::Type type, const KeyEvent& event, const QString& text);
  void SendDragMove(const MouseEvent& event, bool enter);

  std::weak_ptr<QtBrowser> browser_;
  QPointer<QWebEngineView> view_;
  const int interval_ms_;
  QElapsedTimer clock_;
  Surface view_surface_;
  Surface popup_surface_;
  Rect popup_rect_;             // logical view pixels
  float scale_ = 1.0f;          // device pixels per logical pixel of the frames
  bool shown_ = false;
  bool hidden_ = false;
  bool closed_ = false;
  bool grabbing_ = false;       // our own grab repaints the widget: not a new frame
  std::optional<KeyEvent> pending_press_;
  Qt::MouseButtons buttons_;
  QPointer<QWidget> mouse_capture_;
  QPointF mouse_capture_origin_;
  MouseEvent last_mouse_;
  std::unique_ptr<QMimeData> drag_mime_;
  Qt::DropActions drag_actions_;
  bool drag_refused_ = false;
  bool drag_over_view_ = false;
  int cursor_shape_ = -1;
  QTimer cursor_timer_;      // looks at the cursor a few times after each mouse event
  int cursor_polls_left_ = 0;
};

}  // namespace engine
