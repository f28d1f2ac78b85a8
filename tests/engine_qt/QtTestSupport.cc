// The shared helpers of the suites that run the real engine (declared in QtTestSupport.h).
#include "tests/engine_qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <filesystem>

namespace qttest {

engine::QtEngine* g_engine = nullptr;

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QVariant Evaluate(QWebEngineView* view, const QString& code) {
  QVariant result;
  bool finished = false;
  view->page()->runJavaScript(code, [&](const QVariant& value) {
    result = value;
    finished = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return finished; }, 10000)) << code.toStdString();
  return result;
}

std::string PageUrl() {
  return "file://" + std::filesystem::canonical(QZ_PAGE_DIR "/index.html").string();
}

bool SaveArtifact(const QImage& image, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(QZ_BINARY_DIR) / "test-artifacts";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return !image.isNull() && image.save(QString::fromStdString((dir / name).string()), "PNG");
}

}  // namespace qttest
