// qzscreenshot: saves the screen of the display in DISPLAY as a PNG file, for the demo and the
// end-to-end test of the launcher, and tells where something is shown: the bounding box of the
// pixels that differ from the screen's top-left pixel (the empty screen's colour).
//
//   qzscreenshot <out.png> [--wait-content <ms>] [--wait-size <width>x<height> <ms>]
//
// --wait-content takes screenshots until something is shown (or the time is up); --wait-size
// until what is shown has that size (within 8 pixels). Prints "content <x> <y> <width> <height>"
// or "content none". Exit status 0 when saved (and the wait was met), 1 otherwise, 2 on a usage error.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

QRect ContentBox(const QImage& image) {
  if (image.isNull()) return {};
  const QRgb empty = image.pixel(0, 0);
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == empty) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s <out.png> [--wait-content <ms>] [--wait-size <width>x<height> <ms>]\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  const QString out = QString::fromLocal8Bit(argv[1]);
  bool wait_content = false;
  int wait_width = 0, wait_height = 0;
  long wait_ms = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wait-content") == 0 && i + 1 < argc) {
      wait_content = true;
      wait_ms = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--wait-size") == 0 && i + 2 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &wait_width, &wait_height) == 2) {
      wait_ms = std::atol(argv[i + 2]);
      i += 2;
    } else {
      return Usage(argv[0]);
    }
  }

  QGuiApplication application(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "qzscreenshot: no screen\n");
    return 1;
  }
  auto met = [&](const QRect& box) {
    if (wait_width > 0) {
      return !box.isNull() && std::abs(box.width() - wait_width) <= 8 && std::abs(box.height() - wait_height) <= 8;
    }
    return !wait_content || !box.isNull();
  };
  QElapsedTimer timer;
  timer.start();
  QImage image;
  QRect box;
  for (;;) {
    image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    box = ContentBox(image);
    if (met(box) || timer.elapsed() >= wait_ms) break;
    QThread::msleep(50);
  }
  if (image.isNull() || !image.save(out, "PNG")) {
    std::fprintf(stderr, "qzscreenshot: the screen could not be saved to %s\n", argv[1]);
    return 1;
  }
  if (box.isNull()) {
    std::printf("content none\n");
  } else {
    std::printf("content %d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
  }
  return met(box) ? 0 : 1;
}
