/*
 * Turns Qt's events on the widget into the window-message-shaped OsrKeyMessage and OsrMouseMessage
 * the host expects, with positions converted from logical to device pixels. paintGL clears to the
 * background colour and then lets the host draw. render_requested_ is set by ScheduleRender and
 * read by paintGL to tell a requested draw from an exposure. Drags are read once on enter into
 * drag_data_, which Drop then uses; over, leave and drop go to the drop target, and its answer
 * becomes Qt's drop action. host_ becomes null after DetachHost, so every handler checks it before
 * calling.
 */
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_gl_widget.h"

#include <GL/gl.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_mime.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/engine/qt/QtKeyCodes.h"

namespace client {

namespace {

// Key message flags (lParam): repeat count, scan code, extended key, previous state, transition.
constexpr std::uint32_t kExtendedKeyFlag = 1u << 24;
constexpr std::uint32_t kPreviousStateFlag = 1u << 30;
constexpr std::uint32_t kTransitionFlag = 1u << 31;

// X keysyms of the right-hand Control and Alt keys, which the original platform marks extended.
constexpr quint32 kKeysymControlR = 0xFFE4;
constexpr quint32 kKeysymAltR = 0xFFEA;

// The navigation keys count as extended only when the keypad modifier is absent, so their
// numeric-pad twins stay plain; Key_Enter, which Qt gives for the keypad's Enter (Return is
// Key_Return), is always extended.
bool IsExtendedKey(const QKeyEvent& event) {
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_Insert: case Qt::Key_Delete: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp:
    case Qt::Key_PageDown: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
      return !keypad;
    case Qt::Key_Enter:
      return true;
    default:
      // Any other key is extended only when its native key equals one of the two keysyms above.
      return event.nativeVirtualKey() == kKeysymControlR || event.nativeVirtualKey() == kKeysymAltR;
  }
}

// Other buttons give -1, and SendMouse drops their press and release messages.
int ButtonIndex(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::MiddleButton: return 1;
    case Qt::RightButton: return 2;
    default: return -1;
  }
}

}  // namespace

// Starts from the application's default format and asks for OpenGL 2.1 with a compatibility
// profile and a 16-bit depth buffer. StrongFocus lets both clicks and Tab give it key focus. Mouse
// tracking makes moves arrive without a button held.
OsrGLWidget::OsrGLWidget(QWidget* parent, std::uint32_t background_color, OsrNativeWindow::Host* host)
    : QOpenGLWidget(parent), background_color_(background_color), host_(host) {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(16);
  setFormat(format);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
}

// Alt has no MK_ flag, so it is not reported; e.g. left button with Shift gives kMkLButton |
// kMkShift.
std::uint32_t OsrGLWidget::MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  std::uint32_t flags = 0;
  if (buttons & Qt::LeftButton) flags |= kMkLButton;
  if (buttons & Qt::RightButton) flags |= kMkRButton;
  if (buttons & Qt::MiddleButton) flags |= kMkMButton;
  if (modifiers & Qt::ShiftModifier) flags |= kMkShift;
  if (modifiers & Qt::ControlModifier) flags |= kMkControl;
  return flags;
}

// Each Qt action maps to its own bit, e.g. Copy|Link gives copy|link; no actions gives
// kDropEffectNone.
std::uint32_t OsrGLWidget::ToDropEffects(Qt::DropActions actions) {
  std::uint32_t effects = kDropEffectNone;
  if (actions & Qt::CopyAction) effects |= kDropEffectCopy;
  if (actions & Qt::MoveAction) effects |= kDropEffectMove;
  if (actions & Qt::LinkAction) effects |= kDropEffectLink;
  return effects;
}

// Picks a single action by priority, e.g. copy|move gives CopyAction; zero gives IgnoreAction.
Qt::DropAction OsrGLWidget::ToDropAction(std::uint32_t effects) {
  if (effects & kDropEffectCopy) return Qt::CopyAction;
  if (effects & kDropEffectMove) return Qt::MoveAction;
  if (effects & kDropEffectLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Gives MimeToDataObject the list of offered types and a reader that returns nothing for a type
// not offered and otherwise a byte copy of Qt's data.
std::shared_ptr<DataObjectWin> OsrGLWidget::ReadMimeData(const QMimeData& mime_data) {
  std::vector<std::string> offered;
  for (const QString& format : mime_data.formats()) offered.push_back(format.toStdString());
  return MimeToDataObject(offered, [&mime_data](const std::string& type) -> std::optional<std::vector<unsigned char>> {
    const QString name = QString::fromStdString(type);
    if (!mime_data.hasFormat(name)) return std::nullopt;
    const QByteArray bytes = mime_data.data(name);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  });
}

// The QMimeData is new and owned by the caller; in DoDragDrop the QDrag takes it over through
// setMimeData.
QMimeData* OsrGLWidget::ToMimeData(const DataObjectWin& data_object) {
  auto* mime = new QMimeData();
  for (const MimeEntry& entry : DataObjectToMime(data_object)) {
    mime->setData(QString::fromStdString(entry.type),
                  QByteArray(reinterpret_cast<const char*>(entry.data.data()), static_cast<qsizetype>(entry.data.size())));
  }
  return mime;
}

// Drops are accepted only while a target is set; null turns them off.
void OsrGLWidget::SetDropTarget(std::shared_ptr<DropTargetWin> target) {
  drop_target_ = std::move(target);
  setAcceptDrops(drop_target_ != nullptr);
}

// The flag makes the next paintGL skip OnNativeExposed; update() queues a repaint, and several
// calls before it runs give one paint.
void OsrGLWidget::ScheduleRender() {
  render_requested_ = true;
  update();
}

void OsrGLWidget::initializeGL() {}

// The colour is read as 0xRRGGBB, e.g. 0x00FF8000 clears to red 1.0, green about 0.5, blue 0.0,
// always opaque.
void OsrGLWidget::paintGL() {
  // The window's background until a frame is drawn over it.
  glClearColor(static_cast<float>((background_color_ >> 16) & 0xFF) / 255.0f,
               static_cast<float>((background_color_ >> 8) & 0xFF) / 255.0f,
               static_cast<float>(background_color_ & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // A paint without ScheduleRender (resize, uncovering) counts as an exposure. The flag is cleared
  // before the host runs, so a ScheduleRender made during OnNativeRender is seen by the next
  // paint.
  const bool exposed = !render_requested_;
  render_requested_ = false;
  // Without a host only the background is drawn.
  if (!host_) return;
  if (exposed) host_->OnNativeExposed();
  host_->OnNativeRender();
}

bool OsrGLWidget::event(QEvent* event) {
  // Another window took the mouse while a button was held here.
  if (event->type() == QEvent::WindowDeactivate && host_ && QGuiApplication::mouseButtons() != Qt::NoButton) {
    host_->OnNativeCaptureLost();
  }
  // The deactivate event still goes through Qt's own handling.
  return QOpenGLWidget::event(event);
}

// Qt's resize handling runs first; the host then reads the new size, e.g. through GetClientRect.
void OsrGLWidget::resizeEvent(QResizeEvent* event) {
  QOpenGLWidget::resizeEvent(event);
  if (host_) host_->OnNativeSize();
}

void OsrGLWidget::focusInEvent(QFocusEvent* event) {
  QOpenGLWidget::focusInEvent(event);
  if (host_) host_->OnNativeFocus(true);
}

void OsrGLWidget::focusOutEvent(QFocusEvent* event) {
  QOpenGLWidget::focusOutEvent(event);
  if (host_) host_->OnNativeFocus(false);
}

// Builds a key lParam: repeat count 1 in the low word, the scan code's low byte in bits 16 to 23,
// and flags above. A first press with scan code 30 gives 0x001E0001; its release adds bits 30 and
// 31, giving 0xC01E0001.
void OsrGLWidget::SendKey(QKeyEvent* event, bool press) {
  if (!host_) return;
  // The engine's own rule: Alt without Control (with it, AltGr typing keeps its characters), or F10.
  const bool system = engine::IsSystemKey(event->key(), event->modifiers());
  std::uint32_t flags = 1 | ((event->nativeScanCode() & 0xFF) << 16);
  if (IsExtendedKey(*event)) flags |= kExtendedKeyFlag;
  // An auto-repeat marks the key as already down; a release always carries both the previous-state
  // and the transition bits.
  if (!press || event->isAutoRepeat()) flags |= kPreviousStateFlag;
  if (!press) flags |= kTransitionFlag;
  OsrKeyMessage message;
  message.kind = press ? (system ? OsrKeyMessage::kSysKeyDown : OsrKeyMessage::kKeyDown)
                       : (system ? OsrKeyMessage::kSysKeyUp : OsrKeyMessage::kKeyUp);
  // The key code goes through the engine's table from Qt key to virtual-key code.
  message.key_code = engine::ToWindowsKeyCode(event->key());
  message.key_flags = flags;
  host_->OnNativeKey(message);
  // A release types nothing, so it gets no character messages.
  if (!press) return;
  // The characters the key typed follow its key-down, one message each.
  const QString text = event->text();
  for (const QChar unit : text) {
    // The host may have been detached by the previous OnNativeKey, for instance by destroying the
    // window, so it is checked again before each character.
    if (!host_) return;
    // Character messages keep the key-down's flags and follow its system or plain kind.
    message.kind = system ? OsrKeyMessage::kSysChar : OsrKeyMessage::kChar;
    message.key_code = unit.unicode();
    host_->OnNativeKey(message);
  }
}

void OsrGLWidget::keyPressEvent(QKeyEvent* event) { SendKey(event, true); }
void OsrGLWidget::keyReleaseEvent(QKeyEvent* event) { SendKey(event, false); }

// Positions go from logical to device pixels and are truncated, e.g. ratio 1.5 and x 10.4 give
// 15.6 and then 15.
void OsrGLWidget::SendMouse(OsrMouseMessage::Kind kind, QMouseEvent* event) {
  if (!host_) return;
  OsrMouseMessage message;
  message.kind = kind;
  if (kind == OsrMouseMessage::kButtonDown || kind == OsrMouseMessage::kButtonUp) {
    message.button = ButtonIndex(event->button());
    if (message.button < 0) return;  // buttons the original platform's messages do not have
  }
  const QPointF device = event->position() * devicePixelRatioF();
  message.x = static_cast<int>(device.x());
  message.y = static_cast<int>(device.y());
  message.mouse_flags = MouseFlags(event->buttons(), event->modifiers());
  // The timestamp is cut to 32 bits of milliseconds.
  message.time_ms = static_cast<std::uint32_t>(event->timestamp());
  host_->OnNativeMouse(message);
}

void OsrGLWidget::mousePressEvent(QMouseEvent* event) { SendMouse(OsrMouseMessage::kButtonDown, event); }
// Without double-click messages of its own, the window sees the second press as a press.
void OsrGLWidget::mouseDoubleClickEvent(QMouseEvent* event) { SendMouse(OsrMouseMessage::kButtonDown, event); }
void OsrGLWidget::mouseReleaseEvent(QMouseEvent* event) { SendMouse(OsrMouseMessage::kButtonUp, event); }
void OsrGLWidget::mouseMoveEvent(QMouseEvent* event) { SendMouse(OsrMouseMessage::kMove, event); }

// A leave carries no point (0, 0); since the event has no button state, the flags come from the
// application's current buttons and modifiers.
void OsrGLWidget::leaveEvent(QEvent* event) {
  QOpenGLWidget::leaveEvent(event);
  if (!host_) return;
  OsrMouseMessage message;
  message.kind = OsrMouseMessage::kLeave;
  message.mouse_flags = MouseFlags(QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
  host_->OnNativeMouse(message);
}

// Qt's angleDelta is in eighths of a degree, and a usual notch is 120, the same unit wheel_delta
// uses. The point is in screen device pixels, e.g. global 400 at ratio 2 gives 800.
void OsrGLWidget::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (!host_ || delta == 0) return;  // a sideways wheel has no message here
  OsrMouseMessage message;
  message.kind = OsrMouseMessage::kWheel;
  const QPointF screen = event->globalPosition() * devicePixelRatioF();
  message.x = static_cast<int>(screen.x());
  message.y = static_cast<int>(screen.y());
  message.mouse_flags = MouseFlags(event->buttons(), event->modifiers());
  message.time_ms = static_cast<std::uint32_t>(event->timestamp());
  message.wheel_delta = delta;
  host_->OnNativeMouse(message);
}

// The local point is rounded to whole logical pixels before mapping, e.g. (10.6, 4.2) becomes (11,
// 4); with the widget at global (100, 50) and ratio 2 this gives (222, 108).
engine::Point OsrGLWidget::ScreenPoint(const QPointF& local) const {
  const QPointF screen = QPointF(mapToGlobal(local.toPoint())) * devicePixelRatioF();
  return {static_cast<int>(screen.x()), static_cast<int>(screen.y())};
}

// Anything but kSOk, or kSOk with no effect bit, refuses the drag; otherwise the single action
// ToDropAction picks from the effect is set and accepted.
void OsrGLWidget::AnswerDrag(QDropEvent* event, HResult result, std::uint32_t effect) {
  const Qt::DropAction action = result == kSOk ? ToDropAction(effect) : Qt::IgnoreAction;
  event->setDropAction(action);
  if (action == Qt::IgnoreAction) {
    event->ignore();
  } else {
    event->accept();
  }
}

// The data is read once here and kept for Drop. effect goes in as the drag's allowed effects, and
// the target writes back the effect it chose.
void OsrGLWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!drop_target_ || !event->mimeData()) {
    event->ignore();
    return;
  }
  drag_data_ = ReadMimeData(*event->mimeData());
  std::uint32_t effect = ToDropEffects(event->possibleActions());
  const HResult result = drop_target_->DragEnter(*drag_data_, MouseFlags(event->buttons(), event->modifiers()),
                                                 ScreenPoint(event->position()), effect);
  AnswerDrag(event, result, effect);
  // Taken in any case, so that the moves follow: the page may accept the drop further on.
  event->accept();
}

// Moves reuse the data read on enter; without a target the event is left as Qt delivered it.
void OsrGLWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (!drop_target_) return;
  std::uint32_t effect = ToDropEffects(event->possibleActions());
  const HResult result = drop_target_->DragOver(MouseFlags(event->buttons(), event->modifiers()),
                                                ScreenPoint(event->position()), effect);
  AnswerDrag(event, result, effect);
}

// With the data gone, a drop without a new enter is refused.
void OsrGLWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  if (drop_target_) drop_target_->DragLeave();
  drag_data_.reset();
}

// Drop needs the data from enter; it is reset afterwards, so each new drag reads its own data.
void OsrGLWidget::dropEvent(QDropEvent* event) {
  if (!drop_target_ || !drag_data_) {
    event->ignore();
    return;
  }
  std::uint32_t effect = ToDropEffects(event->possibleActions());
  const HResult result = drop_target_->Drop(*drag_data_, MouseFlags(event->buttons(), event->modifiers()),
                                            ScreenPoint(event->position()), effect);
  AnswerDrag(event, result, effect);
  drag_data_.reset();
}

}  // namespace client
