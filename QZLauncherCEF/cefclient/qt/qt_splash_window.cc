/*
 * Shows a splash image in a frameless, translucent, always-on-top widget that paints its pixmap
 * over the whole widget. Show makes the widget on first use, loads the image from a file or from a
 * resource path built from the id, sizes the widget to the image and centres it on the primary
 * screen. Close hides the widget and defers its deletion.
 */
#include "QZLauncherCEF/cefclient/qt/qt_splash_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace client {

class QtSplashWidget : public QWidget {
 public:
  QtSplashWidget() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("QZSplashLauncher"));
    setWindowTitle(QStringLiteral("QZLauncher"));
  }
  void SetPixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (pixmap_.isNull()) return;  // an image that cannot be drawn leaves the window empty
    QPainter painter(this);
    // Source mode copies the pixmap's alpha as it is, so transparent parts of the image stay
    // see-through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(rect(), pixmap_);
  }

 private:
  QPixmap pixmap_;
};

QtSplashWindow::QtSplashWindow() = default;

QtSplashWindow::~QtSplashWindow() { Close(); }

QWidget* QtSplashWindow::widget() const { return widget_.data(); }

bool QtSplashWindow::Show(const SplashImage& image) {
  if (!widget_) widget_ = new QtSplashWidget();
  const QString path = image.file.empty() ? QStringLiteral(":/shell/splash/%1.png").arg(image.resource_id)
                                          : QString::fromStdString(image.file);
  QPixmap pixmap(path);
  // This size is used when the image fails to load; the empty window is still shown and Show
  // returns false.
  QSize size(640, 360);
  if (!pixmap.isNull()) size = pixmap.deviceIndependentSize().toSize();
  widget_->SetPixmap(pixmap);
  widget_->resize(size);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // For example, a 1920x1080 screen at 0,0 and a 640x360 image put the window at 640,360.
    widget_->move(area.x() + area.width() / 2 - size.width() / 2, area.y() + area.height() / 2 - size.height() / 2);
  }
  widget_->show();
  return !pixmap.isNull();
}

void QtSplashWindow::Close() {
  if (!widget_) return;
  widget_->hide();
  widget_->deleteLater();
  widget_ = nullptr;
}

bool QtSplashWindow::IsVisible() const { return widget_ && widget_->isVisible(); }

}  // namespace client
