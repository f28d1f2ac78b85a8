/*
 * Backs a root window with a frameless top-level QtRootWidget whose close, move, resize, state and
 * activation events go to the NativeWindow delegate. Create builds the widget, turns device-pixel
 * bounds into Qt's logical pixels by the pixel ratio, registers it with the QtEngine as a host
 * window and lists it with the window kit. ReleaseWidget undoes both and defers the widget's
 * deletion; Destroy also calls OnNativeDestroyed, which the destructor skips. The edit control and
 * find dialog are children of the widget, tracked through QPointer.
 */
#include "QZLauncherCEF/cefclient/qt/qt_root_native_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPalette>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "QZLauncherCEF/cefclient/browser/file_version.h"
#include "QZLauncherCEF/cefclient/qt/qt_find_dialog.h"
#include "QZLauncherCEF/cefclient/qt/qt_native_window_kit.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "QZLauncherCEF/engine/qt/QtStrings.h"

namespace client {

using engine::ToQ;

// The top-level widget: its events go to the native window's delegate.
class QtRootWidget : public QWidget {
 public:
  // Detach clears owner_ while the widget waits for deletion, so every handler checks it before
  // reaching the delegate.
  explicit QtRootWidget(QtRootNativeWindow* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  QtRootNativeWindow* owner() const { return owner_; }

 protected:
  // OnCloseEvent returning true vetoes the close; when it returns false the window is already torn
  // down and the event is accepted.
  void closeEvent(QCloseEvent* event) override {
    if (owner_ && owner_->OnCloseEvent()) {
      event->ignore();
      return;
    }
    event->accept();
  }
  void moveEvent(QMoveEvent* event) override {
    if (owner_) owner_->delegate()->OnNativeMoved();
    QWidget::moveEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    if (owner_) owner_->delegate()->OnNativeResized(isMinimized());
    QWidget::resizeEvent(event);
  }
  void changeEvent(QEvent* event) override {
    // A state change also reports a resize, carrying whether the widget is now minimized.
    // Activation reports focus only when the widget became the active window.
    if (owner_ && event->type() == QEvent::WindowStateChange) owner_->delegate()->OnNativeResized(isMinimized());
    if (owner_ && event->type() == QEvent::ActivationChange && isActiveWindow()) owner_->delegate()->OnNativeFocused();
    QWidget::changeEvent(event);
  }

 private:
  QtRootNativeWindow* owner_;
};

QtRootNativeWindow::QtRootNativeWindow(Delegate* delegate) : delegate_(delegate) {}

QtRootNativeWindow::~QtRootNativeWindow() { ReleaseWidget(); }

QWidget* QtRootNativeWindow::widget() const { return widget_.data(); }

// Uses the widget's own ratio first, then the application's, then 1.0. For example, a device width
// of 1500 at ratio 1.5 gives a logical width of 1000.
double QtRootNativeWindow::PixelRatio() const {
  return widget_ ? widget_->devicePixelRatioF() : qApp ? qApp->devicePixelRatio() : 1.0;
}

bool QtRootNativeWindow::Create(const Params& params) {
  engine::QtEngine* engine = engine::QtEngine::Get();
  // Fails without building anything when a widget already exists, or when no engine or application
  // is present.
  if (widget_ || !engine || !qApp) return false;
  auto* widget = new QtRootWidget(this);
  widget_ = widget;
  widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  widget->setObjectName(QString::fromStdWString(params.class_name));
  widget->setWindowTitle(ToQ(params.title));
  // A background of 0 keeps the style's palette; any other value is read as ARGB.
  if (params.background != 0) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(params.background));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
  }
  // Integer casts truncate: a device x of 301 at ratio 2 becomes 150.
  const double ratio = PixelRatio();
  widget->setGeometry(static_cast<int>(params.bounds.x / ratio), static_cast<int>(params.bounds.y / ratio),
                      static_cast<int>(params.bounds.width / ratio), static_cast<int>(params.bounds.height / ratio));
  if (params.debug_shortcuts) {
    // The debug commands, as keyboard shortcuts of the window.
    const std::pair<QKeySequence, int> shortcuts[] = {
        {QKeySequence(Qt::Key_F1), kCommandAbout},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), kCommandExit},
        {QKeySequence(Qt::ALT | Qt::Key_Left), kCommandBack},
        {QKeySequence(Qt::ALT | Qt::Key_Right), kCommandForward},
        {QKeySequence(Qt::Key_F5), kCommandReload},
        {QKeySequence(Qt::Key_Escape), kCommandStop},
        {QKeySequence(Qt::CTRL | Qt::Key_F), kCommandFind},
    };
    for (const auto& [keys, command] : shortcuts) {
      auto* shortcut = new QShortcut(keys, widget);
      shortcut->setContext(Qt::WindowShortcut);
      // The init-capture copies the command value, so each shortcut keeps its own command after
      // the loop's array is gone.
      QObject::connect(shortcut, &QShortcut::activated, widget, [this, command = command] {
        delegate_->OnNativeCommand(command);
      });
    }
  }
  // A zero handle makes Create return false, yet the widget stays and the kit still lists the
  // window; ReleaseWidget clears both.
  handle_ = engine->RegisterHostWindow(widget);
  if (auto* kit = QtNativeWindowKit::Get()) kit->AddRootWindow(this);
  return handle_ != 0;
}

void QtRootNativeWindow::Show(engine::ShowMode mode) {
  if (!widget_) return;
  switch (mode) {
    case engine::ShowMode::kNormal: widget_->showNormal(); break;
    case engine::ShowMode::kMinimized: widget_->showMinimized(); break;
    case engine::ShowMode::kMaximized: widget_->showMaximized(); break;
    case engine::ShowMode::kHidden: widget_->hide(); break;
  }
}

bool QtRootNativeWindow::IsVisible() const { return widget_ && widget_->isVisible(); }

void QtRootNativeWindow::SetBounds(const engine::Rect& bounds) {
  if (!widget_) return;
  const double ratio = PixelRatio();
  widget_->setGeometry(static_cast<int>(bounds.x / ratio), static_cast<int>(bounds.y / ratio),
                       static_cast<int>(bounds.width / ratio), static_cast<int>(bounds.height / ratio));
}

engine::Rect QtRootNativeWindow::GetBounds() const {
  if (!widget_) return {};
  const double ratio = PixelRatio();
  // Scaled back to device pixels: a logical width of 1000 at ratio 1.5 gives 1500.
  const QRect g = widget_->frameGeometry();
  return {static_cast<int>(g.x() * ratio), static_cast<int>(g.y() * ratio), static_cast<int>(g.width() * ratio),
          static_cast<int>(g.height() * ratio)};
}

engine::Size QtRootNativeWindow::GetClientSize() const {
  if (!widget_) return {};
  const double ratio = PixelRatio();
  return {static_cast<int>(widget_->width() * ratio), static_cast<int>(widget_->height() * ratio)};
}

void QtRootNativeWindow::SetTitle(const std::string& title) {
  if (widget_) widget_->setWindowTitle(ToQ(title));
}

void QtRootNativeWindow::Activate() {
  if (!widget_) return;
  widget_->raise();
  widget_->activateWindow();
}

void QtRootNativeWindow::PostClose() {
  // The close is queued, so it and any teardown it causes run from the event loop after the caller
  // returns.
  if (widget_) QMetaObject::invokeMethod(widget_.data(), &QWidget::close, Qt::QueuedConnection);
}

bool QtRootNativeWindow::OnCloseEvent() {
  if (delegate_->OnNativeCloseRequested()) return true;
  Destroy();  // nothing keeps the window: it goes now
  return false;
}

// Serves both the destructor and Destroy. Each step is guarded, so a second call does nothing.
void QtRootNativeWindow::ReleaseWidget() {
  if (auto* kit = QtNativeWindowKit::Get()) kit->RemoveRootWindow(this);
  if (handle_ != 0) {
    if (engine::QtEngine* engine = engine::QtEngine::Get()) engine->ForgetHostWindow(handle_);
    handle_ = 0;
  }
  if (find_) find_->deleteLater();
  if (widget_) {
    // Detach comes first, so hiding and any events before deletion no longer reach this object or
    // its delegate.
    widget_->Detach();
    widget_->hide();
    // Later: this may run inside one of the widget's own event handlers.
    widget_->deleteLater();
    widget_ = nullptr;
  }
}

void QtRootNativeWindow::Destroy() {
  // A repeated Destroy does not notify the delegate again.
  if (!widget_ && handle_ == 0) return;
  ReleaseWidget();
  delegate_->OnNativeDestroyed();
}

void QtRootNativeWindow::CreateEditControl(const engine::Rect& bounds, int font_height) {
  if (!widget_ || edit_) return;
  const double ratio = PixelRatio();
  auto* edit = new QLineEdit(widget_);
  QFont font(QStringLiteral("Arial"));
  // font_height is in device pixels. At ratio 2 a height of 1 truncates to 0, so it is clamped to
  // 1.
  font.setPixelSize(std::max(1, static_cast<int>(font_height / ratio)));
  edit->setFont(font);
  edit->setGeometry(static_cast<int>(bounds.x / ratio), static_cast<int>(bounds.y / ratio),
                    static_cast<int>(bounds.width / ratio), static_cast<int>(bounds.height / ratio));
  // As designed: disabled and not shown.
  edit->setEnabled(false);
  edit->hide();
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [this, edit] {
    delegate_->OnNativeEditEnter(edit->text().toUtf8().toStdString());
  });
  edit_ = edit;
}

void QtRootNativeWindow::SetEditText(const std::string& text) {
  if (edit_) edit_->setText(ToQ(text));
}

void QtRootNativeWindow::ShowFindDialog() {
  if (!widget_) return;
  if (!find_) {
    // The dialog is made once and reused. WA_DeleteOnClose deletes it when it closes, find_ then
    // reads null, and the next call makes a new one.
    auto* dialog = new QtFindDialog(widget_, [this](const FindDialogEvent& event) { delegate_->OnNativeFind(event); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    find_ = dialog;
  }
  find_->show();
  find_->raise();
  find_->activateWindow();
}

void QtRootNativeWindow::ShowAboutDialog() {
  if (!widget_) return;
  QMessageBox about(QMessageBox::Information, QStringLiteral("About"),
                    QStringLiteral("QZLauncher %1").arg(ToQ(GetLauncherVersionText())),
                    QMessageBox::Ok | QMessageBox::Cancel, widget_);
  about.exec();
}

}  // namespace client
