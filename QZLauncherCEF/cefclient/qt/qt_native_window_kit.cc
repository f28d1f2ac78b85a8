/*
 * Provides the Qt side of the native window kit. It registers itself as the global kit on
 * construction, makes root and splash windows, and filters every application event so that a left
 * press on a root window's drag area starts the system's window move. Root windows must add and
 * remove themselves through AddRootWindow and RemoveRootWindow for the filter to see them; the kit
 * keeps raw pointers and owns none of them.
 */
#include "QZLauncherCEF/cefclient/qt/qt_native_window_kit.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "QZLauncherCEF/cefclient/qt/qt_root_native_window.h"
#include "QZLauncherCEF/cefclient/qt/qt_splash_window.h"

namespace client {

namespace {
QtNativeWindowKit* g_qt_kit = nullptr;
}

QtNativeWindowKit::QtNativeWindowKit() {
  g_qt_kit = this;
  NativeWindowKit::Set(this);
  // Without an application at construction no filter is installed, and presses never start a move.
  if (qApp) qApp->installEventFilter(this);
}

QtNativeWindowKit::~QtNativeWindowKit() {
  if (qApp) qApp->removeEventFilter(this);
  // Clears only the registrations that still point at this kit, so a kit registered later stays in
  // place.
  if (NativeWindowKit::Get() == this) NativeWindowKit::Set(nullptr);
  if (g_qt_kit == this) g_qt_kit = nullptr;
}

QtNativeWindowKit* QtNativeWindowKit::Get() { return g_qt_kit; }

std::unique_ptr<NativeWindow> QtNativeWindowKit::CreateWindow(NativeWindow::Delegate* delegate) {
  return std::make_unique<QtRootNativeWindow>(delegate);
}

std::unique_ptr<SplashWindow> QtNativeWindowKit::CreateSplash() { return std::make_unique<QtSplashWindow>(); }

engine::Size QtNativeWindowKit::GetPrimaryScreenSize() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const double ratio = screen->devicePixelRatio();
  const QSize size = screen->geometry().size();
  // Logical geometry times the ratio gives device pixels: 1920 x 1080 at ratio 1.5 gives 2880 x
  // 1620.
  return {static_cast<int>(size.width() * ratio), static_cast<int>(size.height() * ratio)};
}

void QtNativeWindowKit::RegisterWindowClass(const std::wstring& class_name, std::uint32_t background) {
  // The class's icon; name and background are set on each window.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/shell/icon.png")));
}

void QtNativeWindowKit::AddRootWindow(QtRootNativeWindow* window) {
  // Adding the same window twice keeps a single entry.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void QtNativeWindowKit::RemoveRootWindow(QtRootNativeWindow* window) { std::erase(windows_, window); }

bool QtNativeWindowKit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* press = static_cast<QMouseEvent*>(event);
  if (press->button() != Qt::LeftButton) return false;
  // Presses on child widgets count for the top-level window that holds them.
  QWidget* top = static_cast<QWidget*>(watched)->window();
  for (QtRootNativeWindow* window : windows_) {
    if (window->widget() != top) continue;
    const double ratio = top->devicePixelRatioF();
    const QPoint at = top->mapFromGlobal(press->globalPosition().toPoint());
    // The delegate is asked in device pixels, as for the screen size: logical (10, 20) at ratio 2
    // becomes (20, 40).
    const engine::Point point{static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio)};
    if (!window->delegate()->IsNativeDragPoint(point)) return false;
    QWindow* handle = top->windowHandle();
    // Returns true, consuming the press, only when the move started; otherwise the press goes on
    // to the window.
    return handle && handle->startSystemMove();
  }
  return false;
}

}  // namespace client
