/*
 * Implements the native window over an OsrGLWidget. A window handle is a widget's address, and
 * Create looks the parent up among all of the application's widgets. The engine's coordinates are
 * device pixels and Qt's are logical, so values going in are divided by the ratio and values
 * coming out are multiplied and floored. Create watches the widget's destruction to tell the host.
 * Destroy cuts that link and detaches the host first, so the host hears nothing after Destroy,
 * only when the widget dies with its parent.
 */
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_native_window_qt.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QOpenGLContext>
#include <QStyleHints>
#include <QWidget>

#include <cmath>

#include "QZLauncherCEF/cefclient/browser/data_object_win.h"

namespace client {

namespace {

// Cursor types not listed here fall back to the arrow.
Qt::CursorShape ToShape(engine::CursorType cursor) {
  switch (cursor) {
    case engine::CursorType::kCross: return Qt::CrossCursor;
    case engine::CursorType::kHand: return Qt::PointingHandCursor;
    case engine::CursorType::kIBeam: return Qt::IBeamCursor;
    case engine::CursorType::kWait: return Qt::WaitCursor;
    case engine::CursorType::kHelp: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
  }
}

// The result is floored, not truncated, e.g. 101 at 1.5 gives 151, and -3 at 1.5 gives -5.
int Scaled(int value, float factor) { return static_cast<int>(std::floor(static_cast<float>(value) * factor)); }

}  // namespace

// The widget is hidden and deleted later, and the host is not told.
OsrNativeWindowQt::~OsrNativeWindowQt() { Destroy(); }

void OsrNativeWindowQt::Install() {
  SetOsrNativeWindowFactory([] { return std::make_unique<OsrNativeWindowQt>(); });
}

// WidgetForHandle walks every widget of the application, so the cost grows with their number, and
// a handle matching no live widget gives null.
engine::WindowHandle OsrNativeWindowQt::HandleOf(const QWidget* widget) {
  return reinterpret_cast<engine::WindowHandle>(widget);
}

QWidget* OsrNativeWindowQt::WidgetForHandle(engine::WindowHandle handle) {
  if (handle == 0) return nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (HandleOf(widget) == handle) return widget;
  }
  return nullptr;
}

// The parent is checked before Destroy, so a failing Create leaves any existing window alone.
// host_ is set before the widget exists, so the destroyed handler sees it.
bool OsrNativeWindowQt::Create(engine::WindowHandle parent, const engine::Rect& rect, std::uint32_t background_color,
                               Host* host) {
  QWidget* parent_widget = WidgetForHandle(parent);
  if (!parent_widget) return false;
  Destroy();
  host_ = host;
  auto* widget = new OsrGLWidget(parent_widget, background_color, host);
  widget_ = widget;
  // Destroyed with its parent: the owner learns that the window is gone.
  destroyed_connection_ = QObject::connect(widget, &QObject::destroyed, [this] {
    Host* host = host_;
    host_ = nullptr;
    if (host) host->OnNativeDestroyed();
  });
  // SetBounds needs widget_ set, since it does nothing without a widget.
  SetBounds(rect);
  widget->show();
  // The parent is raised and then the child, which brings the new window to the top.
  parent_widget->raise();
  widget->raise();
  return true;
}

// The disconnect comes first, so the destroyed signal from deleteLater does not reach the host.
// The widget's host and drop target are cleared, so no event delivered before the deletion reaches
// the owner.
void OsrNativeWindowQt::Destroy() {
  if (!widget_) return;
  OsrGLWidget* widget = widget_.data();
  QObject::disconnect(destroyed_connection_);
  widget->DetachHost();
  widget->SetDropTarget(nullptr);
  host_ = nullptr;
  widget_ = nullptr;
  widget->hide();
  // Later: this may run inside one of the widget's own event handlers.
  widget->deleteLater();
}

bool OsrNativeWindowQt::IsVisible() const { return widget_ && widget_->isVisible(); }

void OsrNativeWindowQt::Show() {
  if (widget_) widget_->show();
}

// Device pixels become logical ones by truncating division, e.g. width 301 at ratio 1.5 gives 200,
// and GetClientRect then reports floor(200 × 1.5) = 300, so a size can come back smaller.
void OsrNativeWindowQt::SetBounds(const engine::Rect& rect) {
  if (!widget_) return;
  const float ratio = Ratio();
  widget_->setGeometry(static_cast<int>(rect.x / ratio), static_cast<int>(rect.y / ratio),
                       static_cast<int>(rect.width / ratio), static_cast<int>(rect.height / ratio));
}

engine::Rect OsrNativeWindowQt::GetClientRect() const {
  if (!widget_) return {};
  return {0, 0, Scaled(widget_->width(), Ratio()), Scaled(widget_->height(), Ratio())};
}

void OsrNativeWindowQt::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

// Without a widget the point comes back unchanged, as it does in ScreenToClient.
engine::Point OsrNativeWindowQt::ClientToScreen(const engine::Point& point) const {
  if (!widget_) return point;
  const float ratio = Ratio();
  const QPoint global = widget_->mapToGlobal(QPoint(static_cast<int>(point.x / ratio), static_cast<int>(point.y / ratio)));
  return {Scaled(global.x(), ratio), Scaled(global.y(), ratio)};
}

engine::Point OsrNativeWindowQt::ScreenToClient(const engine::Point& point) const {
  if (!widget_) return point;
  const float ratio = Ratio();
  const QPoint local = widget_->mapFromGlobal(QPoint(static_cast<int>(point.x / ratio), static_cast<int>(point.y / ratio)));
  return {Scaled(local.x(), ratio), Scaled(local.y(), ratio)};
}

engine::Point OsrNativeWindowQt::GetCursorPos() const {
  const QPoint pos = QCursor::pos();
  return {Scaled(pos.x(), Ratio()), Scaled(pos.y(), Ratio())};
}

// widgetAt gives the topmost widget at the point, so a child or a covering window does not count.
bool OsrNativeWindowQt::IsWindowAt(const engine::Point& screen_point) const {
  if (!widget_) return false;
  const float ratio = Ratio();
  const QWidget* at =
      QApplication::widgetAt(QPoint(static_cast<int>(screen_point.x / ratio), static_cast<int>(screen_point.y / ratio)));
  return at == widget_.data();
}

void OsrNativeWindowQt::SetCursor(engine::CursorType cursor) {
  if (widget_) widget_->setCursor(QCursor(ToShape(cursor)));
}

std::uint32_t OsrNativeWindowQt::GetDoubleClickTime() const {
  return static_cast<std::uint32_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

engine::Size OsrNativeWindowQt::GetDoubleClickSize() const {
  // Qt gives how far the second click may be: the rectangle is twice that each way.
  const int side = Scaled(2 * QGuiApplication::styleHints()->mouseDoubleClickDistance(), Ratio());
  return {side, side};
}

// isValid stays false until Qt has started OpenGL for the widget. Success also needs the widget's
// context to be the current one afterwards.
bool OsrNativeWindowQt::MakeCurrent() {
  if (!widget_ || !widget_->isValid()) return false;  // OpenGL starts when the widget is first shown
  widget_->makeCurrent();
  return widget_->context() && QOpenGLContext::currentContext() == widget_->context();
}

void OsrNativeWindowQt::DoneCurrent() {
  if (widget_) widget_->doneCurrent();
}

void OsrNativeWindowQt::ScheduleRender() {
  if (widget_) widget_->ScheduleRender();
}

void OsrNativeWindowQt::RegisterDragDrop(std::shared_ptr<DropTargetWin> target) {
  if (widget_) widget_->SetDropTarget(std::move(target));
}

void OsrNativeWindowQt::RevokeDragDrop() {
  if (widget_) widget_->SetDropTarget(nullptr);
}

// exec runs Qt's drag loop and returns only when the drag ends. Its default action is the one
// ToDropAction picks from the allowed effects, with copy first. The reported effect is always a
// single bit.
HResult OsrNativeWindowQt::DoDragDrop(const DataObjectWin& data_object, const DropSourceWin& drop_source,
                                      std::uint32_t allowed_effects, std::uint32_t& effect) {
  effect = kDropEffectNone;
  if (!widget_) return kDragDropSCancel;
  // Qt's drag loop ends as the drop source says: Escape cancels, letting go of the button drops.
  auto* drag = new QDrag(widget_.data());
  drag->setMimeData(OsrGLWidget::ToMimeData(data_object));
  Qt::DropActions actions;
  if (allowed_effects & kDropEffectCopy) actions |= Qt::CopyAction;
  if (allowed_effects & kDropEffectMove) actions |= Qt::MoveAction;
  if (allowed_effects & kDropEffectLink) actions |= Qt::LinkAction;
  const Qt::DropAction result = drag->exec(actions, OsrGLWidget::ToDropAction(allowed_effects));
  // Ignore, whether cancelled or refused, gives kDragDropSCancel with the effect left at none.
  if (result == Qt::IgnoreAction) return kDragDropSCancel;
  effect = OsrGLWidget::ToDropEffects(result);
  return kDragDropSDrop;
}

}  // namespace client
