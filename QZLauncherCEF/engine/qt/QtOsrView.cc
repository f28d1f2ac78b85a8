#include "QZLauncherCEF/engine/qt/QtOsrView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "QZLauncherCEF/engine/qt/QtBrowser.h"
#include "QZLauncherCEF/engine/qt/QtDragMime.h"
#include "QZLauncherCEF/engine/qt/QtKeyCodes.h"

namespace engine {

namespace {

// The engine's cursor of a Qt cursor shape (the pointer for shapes it has no name for).
CursorType ToCursorType(Qt::CursorShape shape) {
  switch (shape) {
    case Qt::PointingHandCursor: return CursorType::kHand;
    case Qt::IBeamCursor: return CursorType::kIBeam;
    case Qt::CrossCursor: return CursorType::kCross;
    case Qt::WaitCursor:
    case Qt::BusyCursor: return CursorType::kWait;
    case Qt::WhatsThisCursor: return CursorType::kHelp;
    case Qt::BitmapCursor: return CursorType::kCustom;
    default: return CursorType::kPointer;
  }
}

Qt::MouseButtons ButtonsOf(std::uint32_t modifiers) {
  Qt::MouseButtons buttons;
  if (modifiers & kEventFlagLeftMouseButton) buttons |= Qt::LeftButton;
  if (modifiers & kEventFlagMiddleMouseButton) buttons |= Qt::MiddleButton;
  if (modifiers & kEventFlagRightMouseButton) buttons |= Qt::RightButton;
  return buttons;
}

Qt::MouseButton ButtonOf(MouseButtonType type) {
  switch (type) {
    case MouseButtonType::kMiddle: return Qt::MiddleButton;
    case MouseButtonType::kRight: return Qt::RightButton;
    default: return Qt::LeftButton;
  }
}

// How often, and how many times, the page's cursor is looked at after a mouse event: the page
// sets it a little later, later still when the machine is busy.
constexpr int kCursorPollMs = 40;
constexpr int kCursorPolls = 25;

// Drag events go straight to the view: through QApplication they would go to the drag manager's
// current target, which is the host window itself while a desktop drag is over it.
void SendDragEvent(QWidget* view, QEvent* event) { static_cast<QObject*>(view)->event(event); }

int DeviceSize(int logical, float scale) { return static_cast<int>(static_cast<float>(logical) * scale); }

}  // namespace

QtOsrView::QtOsrView(std::weak_ptr<QtBrowser> browser, QWebEngineView* view, int frame_rate)
    : browser_(std::move(browser)),
      view_(view),
      interval_ms_(1000 / std::clamp(frame_rate, 1, 60)) {
  clock_.start();
  view_surface_.type = PaintElementType::kView;
  popup_surface_.type = PaintElementType::kPopup;
  for (Surface* surface : {&view_surface_, &popup_surface_}) {
    surface->timer.setSingleShot(true);
    QObject::connect(&surface->timer, &QTimer::timeout, this, [this, surface] { Capture(*surface); });
  }
  cursor_timer_.setInterval(kCursorPollMs);
  QObject::connect(&cursor_timer_, &QTimer::timeout, this, [this] {
    PollCursor();
    if (--cursor_polls_left_ <= 0) cursor_timer_.stop();
  });
  view_->setAttribute(Qt::WA_DontShowOnScreen);
  view_->installEventFilter(this);
  // The page's render widget may exist already; later children are caught as they are added.
  for (QWidget* child : view_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->installEventFilter(this);
}

QtOsrView::~QtOsrView() = default;

RenderHandler* QtOsrView::Handler() const {
  auto browser = browser_.lock();
  return browser && browser->client() ? browser->client()->GetRenderHandler() : nullptr;
}

QWidget* QtOsrView::RenderWidget() const {
  if (!view_) return nullptr;
  return view_->focusProxy() ? view_->focusProxy() : view_.data();
}

void QtOsrView::SetShown(bool shown) {
  if (closed_ || !view_) return;
  shown_ = shown;
  if (!shown) {
    WasHidden(true);
    return;
  }
  ApplyViewRect();
  if (hidden_) {
    WasHidden(false);
    return;
  }
  ShowView();
}

void QtOsrView::ShowView() {
  if (closed_ || !view_ || !shown_ || hidden_) return;
  // Qt makes a top-level's native window again when its first render-to-texture child (the page's
  // render widget) arrives, and maps the new one when the widget is visible, whatever
  // WA_DontShowOnScreen says. So the view is shown only once that child is there; its arrival
  // shows the view then.
  if (!view_->focusProxy()) return;
  if (!view_->isVisible()) view_->show();
  view_surface_.force = true;
  ScheduleCapture(view_surface_);
}

void QtOsrView::Close() {
  closed_ = true;
  view_surface_.timer.stop();
  popup_surface_.timer.stop();
  cursor_timer_.stop();
  drag_mime_.reset();
  if (view_) view_->removeEventFilter(this);
}

void QtOsrView::ApplyViewRect() {
  RenderHandler* handler = Handler();
  auto browser = browser_.lock();
  if (!handler || !browser || !view_) return;
  Rect rect;
  if (!handler->GetViewRect(browser, rect) || rect.IsEmpty()) rect = {0, 0, 1, 1};
  ScreenInfo screen;
  const float screen_scale = static_cast<float>(view_->devicePixelRatioF());
  scale_ = handler->GetScreenInfo(browser, screen) && screen.device_scale_factor > 0.0f
               ? screen.device_scale_factor
               : screen_scale;
  // Where the view shows on screen: popups and page coordinates then match the host window.
  int screen_x = 0, screen_y = 0;
  if (handler->GetScreenPoint(browser, 0, 0, screen_x, screen_y)) {
    view_->move(static_cast<int>(screen_x / screen_scale), static_cast<int>(screen_y / screen_scale));
  }
  if (view_->size() != QSize(rect.width, rect.height)) view_->resize(rect.width, rect.height);
}

void QtOsrView::ScheduleCapture(Surface& surface) {
  if (closed_ || hidden_ || !shown_ || surface.timer.isActive()) return;
  const qint64 since = surface.last_capture < 0 ? interval_ms_ : clock_.elapsed() - surface.last_capture;
  surface.timer.start(static_cast<int>(std::max<qint64>(0, interval_ms_ - since)));
}

Rect QtOsrView::ChangedRect(const QImage& before, const QImage& after) {
  if (before.size() != after.size() || before.format() != after.format() || before.depth() != 32) {
    return {0, 0, after.width(), after.height()};
  }
  const int width = after.width(), height = after.height();
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  int top = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(before.constScanLine(y), after.constScanLine(y), row_bytes) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0) return {};
  int left = width, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const auto* a = reinterpret_cast<const quint32*>(before.constScanLine(y));
    const auto* b = reinterpret_cast<const quint32*>(after.constScanLine(y));
    for (int x = 0; x < left; ++x) {
      if (a[x] != b[x]) { left = x; break; }
    }
    for (int x = width - 1; x > right; --x) {
      if (a[x] != b[x]) { right = x; break; }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

void QtOsrView::Capture(Surface& surface) {
  QWidget* widget = surface.type == PaintElementType::kView ? RenderWidget() : surface.widget.data();
  RenderHandler* handler = Handler();
  auto browser = browser_.lock();
  if (closed_ || hidden_ || !widget || !handler || !browser) return;
  surface.last_capture = clock_.elapsed();
  grabbing_ = true;
  QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  grabbing_ = false;
  // Frames come in the device pixels the host asked for, whatever the screen's own ratio.
  const QSize logical = widget->size();
  const QSize device(DeviceSize(logical.width(), scale_), DeviceSize(logical.height(), scale_));
  if (!device.isEmpty() && image.size() != device) {
    image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (image.isNull()) return;
  const Rect dirty = surface.force || surface.last.isNull() ? Rect{0, 0, image.width(), image.height()}
                                                            : ChangedRect(surface.last, image);
  surface.force = false;
  if (dirty.IsEmpty()) return;
  surface.last = image;
  PollCursor();
  handler->OnPaint(browser, surface.type, {dirty}, image.constBits(), image.width(), image.height());
}

bool QtOsrView::eventFilter(QObject* watched, QEvent* event) {
  if (closed_) return false;
  switch (event->type()) {
    case QEvent::ChildAdded:
      if (watched == view_) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
          child->installEventFilter(this);  // the render widget, or a popup
          // Once it is in place (after this event): a view waiting for it is shown.
          QTimer::singleShot(0, this, [this] { ShowView(); });
        } else {
          WatchForDrag(child);
        }
      }
      break;
    case QEvent::Show:
      if (watched != view_ && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        OnPopupShown(static_cast<QWidget*>(watched));
      }
      break;
    case QEvent::Hide:
    case QEvent::Destroy:
      if (popup_surface_.widget == watched) OnPopupGone();
      break;
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Resize:
      if (grabbing_) break;
      if (watched == RenderWidget()) ScheduleCapture(view_surface_);
      if (popup_surface_.widget && watched == popup_surface_.widget) ScheduleCapture(popup_surface_);
      break;
    case QEvent::CursorChange:
      if (watched->isWidgetType() && watched == RenderWidget()) ReportCursor(static_cast<QWidget*>(watched)->cursor().shape());
      break;
    default:
      break;
  }
  return false;
}

void QtOsrView::OnPopupShown(QWidget* popup) {
  // Sent before the window is mapped: it stays off screen like the view.
  popup->setAttribute(Qt::WA_DontShowOnScreen);
  popup_surface_.widget = popup;
  popup_surface_.last = QImage();
  const QPoint origin = view_ ? view_->mapToGlobal(QPoint(0, 0)) : QPoint();
  const QRect geometry = popup->geometry().translated(-origin);
  popup_rect_ = {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
  RenderHandler* handler = Handler();
  if (auto browser = browser_.lock(); handler && browser) {
    handler->OnPopupShow(browser, true);
    handler->OnPopupSize(browser, popup_rect_);
  }
  popup_surface_.force = true;
  ScheduleCapture(popup_surface_);
}

void QtOsrView::OnPopupGone() {
  popup_surface_.widget = nullptr;
  popup_surface_.timer.stop();
  popup_rect_ = {};
  if (mouse_capture_ && !mouse_capture_->isVisible()) mouse_capture_ = nullptr;
  RenderHandler* handler = Handler();
  if (auto browser = browser_.lock(); handler && browser) handler->OnPopupShow(browser, false);
}

void QtOsrView::PollCursor() {
  auto* quick = qobject_cast<QQuickWidget*>(RenderWidget());
  if (closed_ || !quick || !quick->quickWindow()) return;
  // The page's item is the one that takes hover events.
  std::vector<QQuickItem*> pending{quick->quickWindow()->contentItem()};
  while (!pending.empty()) {
    QQuickItem* item = pending.back();
    pending.pop_back();
    if (!item) continue;
    if (item->acceptHoverEvents()) {
      ReportCursor(item->cursor().shape());
      return;
    }
    for (QQuickItem* child : item->childItems()) pending.push_back(child);
  }
}

void QtOsrView::ReportCursor(int shape) {
  if (shape == cursor_shape_) return;
  cursor_shape_ = shape;
  RenderHandler* handler = Handler();
  if (auto browser = browser_.lock(); handler && browser && !browser->mouse_cursor_change_disabled()) {
    handler->OnCursorChange(browser, ToCursorType(static_cast<Qt::CursorShape>(shape)));
  }
}

void QtOsrView::WatchForDrag(QObject* child) {
  // A QDrag is still being built when it is added: look again once the event loop turns, which
  // happens inside the drag's own loop.
  QPointer<QObject> candidate = child;
  QTimer::singleShot(0, this, [this, candidate] { TakeOverDrag(candidate.data()); });
}

void QtOsrView::TakeOverDrag(QObject* candidate) {
  auto* drag = qobject_cast<QDrag*>(candidate);
  if (closed_ || !drag || !drag->mimeData()) return;
  const DragData data = FromMimeData(*drag->mimeData());
  const std::uint32_t operations = ToDragOperations(drag->supportedActions());
  QDrag::cancel();
  const MouseEvent at = last_mouse_;
  QTimer::singleShot(0, this, [this, data, operations, at] {
    RenderHandler* handler = Handler();
    auto browser = browser_.lock();
    if (closed_ || !handler || !browser) return;
    handler->StartDragging(browser, data, operations, at.x, at.y);
  });
}

void QtOsrView::WasResized() {
  FlushPendingKey();
  ApplyViewRect();
  view_surface_.force = true;
  ScheduleCapture(view_surface_);
}

void QtOsrView::WasHidden(bool hidden) {
  if (closed_ || !view_ || hidden == hidden_) return;
  hidden_ = hidden;
  if (hidden) {
    view_surface_.timer.stop();
    popup_surface_.timer.stop();
    view_->hide();  // the page learns that it is hidden
    return;
  }
  ShowView();
}

void QtOsrView::NotifyScreenInfoChanged() { WasResized(); }

void QtOsrView::Invalidate(PaintElementType type) {
  Surface& surface = type == PaintElementType::kView ? view_surface_ : popup_surface_;
  surface.force = true;
  ScheduleCapture(surface);
}

// ---- keys ------------------------------------------------------------------------------------
// A key press arrives as a raw key-down followed, for keys that type, by a character event: they
// become one Qt key press with its text. A press not followed by a character goes out when the
// next event comes or the event loop turns.

void QtOsrView::SendKeyEvent(const KeyEvent& event) {
  switch (event.type) {
    case KeyEventType::kRawKeyDown:
    case KeyEventType::kKeyDown:
      FlushPendingKey();
      pending_press_ = event;
      QTimer::singleShot(0, this, [this] { FlushPendingKey(); });
      break;
    case KeyEventType::kChar: {
      // A system key's character is a menu mnemonic, not typing: it goes on without text.
      const QString text =
          event.is_system_key ? QString() : QString(QChar(static_cast<char16_t>(event.character)));
      if (pending_press_) {
        const KeyEvent press = *pending_press_;
        pending_press_.reset();
        SendQtKey(QEvent::KeyPress, press, text);
      } else {
        KeyEvent typed = event;
        typed.windows_key_code = 0;
        SendQtKey(QEvent::KeyPress, typed, text);
        SendQtKey(QEvent::KeyRelease, typed, text);
      }
      break;
    }
    case KeyEventType::kKeyUp:
      FlushPendingKey();
      SendQtKey(QEvent::KeyRelease, event, QString());
      break;
  }
}

void QtOsrView::FlushPendingKey() {
  if (!pending_press_) return;
  const KeyEvent press = *pending_press_;
  pending_press_.reset();
  SendQtKey(QEvent::KeyPress, press, QString());
}

void QtOsrView::SendQtKey(QEvent::Type type, const KeyEvent& event, const QString& text) {
  if (closed_) return;
  QWidget* target = popup_surface_.widget ? popup_surface_.widget.data() : RenderWidget();
  if (!target) return;
  int key = ToQtKey(event.windows_key_code);
  // Typed characters without a key of their own: Qt names Latin keys by their upper-case code.
  if (key == Qt::Key_unknown && !text.isEmpty()) key = text.at(0).toUpper().unicode();
  if (key == Qt::Key_unknown && event.is_system_key && event.character) {
    key = QChar(static_cast<char16_t>(event.character)).toUpper().unicode();
  }
  // The system-key flag travels in the event's native modifiers, as a desktop key event with Alt.
  const quint32 native_modifiers = event.is_system_key ? kNativeSystemKeyModifier : 0;
  QKeyEvent qt_event(type, key, ToQtModifiers(event.modifiers), static_cast<quint32>(event.native_key_code), 0,
                     native_modifiers, text);
  QCoreApplication::sendEvent(target, &qt_event);
}

// ---- mouse -----------------------------------------------------------------------------------

QWidget* QtOsrView::MouseTarget(const MouseEvent& event, QPointF& local) const {
  if (mouse_capture_) {
    local = QPointF(event.x, event.y) - mouse_capture_origin_;
    return mouse_capture_;
  }
  if (popup_surface_.widget && popup_rect_.Contains(event.x, event.y)) {
    local = QPointF(event.x - popup_rect_.x, event.y - popup_rect_.y);
    return popup_surface_.widget;
  }
  local = QPointF(event.x, event.y);
  return RenderWidget();
}

void QtOsrView::SendMouse(QEvent::Type type, const MouseEvent& event, Qt::MouseButton button) {
  FlushPendingKey();
  if (closed_ || !view_) return;
  last_mouse_ = event;
  QPointF local;
  QWidget* target = MouseTarget(event, local);
  if (!target) return;
  if (type == QEvent::MouseButtonPress) {
    buttons_ |= button;
    mouse_capture_ = target;
    mouse_capture_origin_ = QPointF(event.x, event.y) - local;
  } else if (type == QEvent::MouseButtonRelease) {
    buttons_ &= ~Qt::MouseButtons(button);
    if (!buttons_) mouse_capture_ = nullptr;
  }
  const Qt::MouseButtons buttons = type == QEvent::MouseMove ? ButtonsOf(event.modifiers) | buttons_ : buttons_;
  QMouseEvent qt_event(type, local, target->mapToGlobal(local), button, buttons,
                       ToQtModifiers(event.modifiers));
  qt_event.setTimestamp(static_cast<quint64>(clock_.elapsed()));
  QCoreApplication::sendEvent(target, &qt_event);
  cursor_polls_left_ = kCursorPolls;
  if (!cursor_timer_.isActive()) cursor_timer_.start();
}

void QtOsrView::SendMouseClickEvent(const MouseEvent& event, MouseButtonType type, bool mouse_up,
                                    int click_count) {
  // The page counts clicks itself from their times and places.
  SendMouse(mouse_up ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress, event, ButtonOf(type));
}

void QtOsrView::SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) {
  if (!mouse_leave) {
    SendMouse(QEvent::MouseMove, event, Qt::NoButton);
    return;
  }
  FlushPendingKey();
  if (QWidget* target = RenderWidget()) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(target, &leave);
  }
}

void QtOsrView::SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) {
  FlushPendingKey();
  if (closed_) return;
  QPointF local;
  QWidget* target = MouseTarget(event, local);
  if (!target) return;
  QWheelEvent qt_event(local, target->mapToGlobal(local), QPoint(), QPoint(delta_x, delta_y),
                       ButtonsOf(event.modifiers), ToQtModifiers(event.modifiers), Qt::NoScrollPhase, false);
  qt_event.setTimestamp(static_cast<quint64>(clock_.elapsed()));
  QCoreApplication::sendEvent(target, &qt_event);
}

void QtOsrView::SendFocusEvent(bool set_focus) {
  FlushPendingKey();
  QWidget* target = RenderWidget();
  if (closed_ || !target) return;
  QFocusEvent focus(set_focus ? QEvent::FocusIn : QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(target, &focus);
}

void QtOsrView::SendCaptureLostEvent() {
  // The host lost the mouse: buttons still held are let go where the mouse was last.
  const MouseEvent at = last_mouse_;
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
    if (buttons_ & button) SendMouse(QEvent::MouseButtonRelease, at, button);
  }
  mouse_capture_ = nullptr;
}

// ---- drag and drop ---------------------------------------------------------------------------

void QtOsrView::DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                                    std::uint32_t allowed_operations) {
  FlushPendingKey();
  auto browser = browser_.lock();
  if (closed_ || !browser || !view_) return;
  drag_refused_ = browser->client() && browser->client()->OnDragEnter(browser, allowed_operations);
  drag_over_view_ = false;
  drag_mime_.reset();
  if (drag_refused_) {
    if (RenderHandler* handler = Handler()) handler->UpdateDragCursor(browser, kDragOperationNone);
    return;
  }
  drag_mime_ = ToMimeData(drag_data);
  drag_actions_ = ToDropActions(allowed_operations);
  SendDragMove(event, true);
}

void QtOsrView::DragTargetDragOver(const MouseEvent& event, std::uint32_t allowed_operations) {
  if (closed_ || drag_refused_ || !drag_mime_) return;
  drag_actions_ = ToDropActions(allowed_operations);
  SendDragMove(event, false);
}

void QtOsrView::SendDragMove(const MouseEvent& event, bool enter) {
  const QPoint at(event.x, event.y);
  const Qt::MouseButtons buttons = ButtonsOf(event.modifiers);
  const Qt::KeyboardModifiers modifiers = ToQtModifiers(event.modifiers);
  std::uint32_t operation = kDragOperationNone;
  if (enter) {
    QDragEnterEvent qt_event(at, drag_actions_, drag_mime_.get(), buttons, modifiers);
    SendDragEvent(view_, &qt_event);
    drag_over_view_ = true;
  }
  // The view answers what it would do with the data at that point.
  QDragMoveEvent qt_event(at, drag_actions_, drag_mime_.get(), buttons, modifiers);
  SendDragEvent(view_, &qt_event);
  if (qt_event.isAccepted()) operation = ToDragOperation(qt_event.dropAction());
  auto browser = browser_.lock();
  if (RenderHandler* handler = Handler(); handler && browser) handler->UpdateDragCursor(browser, operation);
}

void QtOsrView::DragTargetDragLeave() {
  if (closed_ || !view_) return;
  if (drag_over_view_) {
    QDragLeaveEvent qt_event;
    SendDragEvent(view_, &qt_event);
  }
  drag_over_view_ = false;
  drag_mime_.reset();
}

void QtOsrView::DragTargetDrop(const MouseEvent& event) {
  if (closed_ || !view_ || drag_refused_ || !drag_mime_) return;
  QDropEvent qt_event(QPointF(event.x, event.y), drag_actions_, drag_mime_.get(), ButtonsOf(event.modifiers),
                      ToQtModifiers(event.modifiers));
  SendDragEvent(view_, &qt_event);
  drag_over_view_ = false;
  drag_mime_.reset();
}

void QtOsrView::DragSourceEndedAt(int x, int y, std::uint32_t operation) {
  // The page's own drag ended when it was taken over; only the mouse is brought up to date.
  last_mouse_.x = x;
  last_mouse_.y = y;
}

void QtOsrView::DragSourceSystemDragEnded() {
  // The host's drag loop took the button release: the view still thinks the button is down.
  SendCaptureLostEvent();
}

}  // namespace engine
