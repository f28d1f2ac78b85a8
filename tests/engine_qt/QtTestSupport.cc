// The shared helpers of the suites that run the real engine (declared in QtTestSupport.h).
#include "tests/engine_qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <filesystem>

namespace qttest {

// Set by the test executable's main before any test runs; null until then.
engine::QtEngine* g_engine = nullptr;

// `done` is checked before any waiting; events are processed up to 20 ms at a time, so the wait
// can pass `timeout_ms` by about that much, and false comes only when time is up while `done`
// still fails (with a never-true condition and 250 ms it keeps the loop running for 250 ms).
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
  // The callback captures by reference; on a 10 s timeout the result is an invalid QVariant, which
  // EvaluateText turns into an empty string.
  view->page()->runJavaScript(code, [&](const QVariant& value) {
    result = value;
    finished = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return finished; }, 10000)) << code.toStdString();
  return result;
}

std::string EvaluateText(QWebEngineView* view, const std::string& code) {
  return Evaluate(view, QString::fromStdString(code)).toString().toStdString();
}

std::string ElementText(QWebEngineView* view, const char* id) {
  return EvaluateText(view, std::string("document.getElementById('") + id + "').textContent");
}

std::string PageUrl() {
  return "file://" + std::filesystem::canonical(QZ_PAGE_DIR "/index.html").string();
}

QImage GrabPainted(QWidget* widget, QWebEngineView* view) {
  constexpr int kWaitMs = 5000;
  // Each wait gives up after 5 s and the grab goes on rather than failing.
  WaitUntil([&] {
    return Evaluate(view, "document.getAnimations().every(function (a) {"
                          " return !(a instanceof CSSTransition) || a.playState !== 'running'; })").toBool();
  }, kWaitMs);
  Evaluate(view, "window.__qzPainted = false; requestAnimationFrame(function () {"
                 " requestAnimationFrame(function () { window.__qzPainted = true; }); })");
  WaitUntil([&] { return Evaluate(view, "window.__qzPainted === true").toBool(); }, kWaitMs);
  QImage shot = widget->grab().toImage();
  // Grabs every 250 ms until two in a row are equal, at most 12 more times, about 3 s.
  for (int tries = 0; tries < 12; ++tries) {
    WaitUntil([] { return false; }, 250);
    QImage next = widget->grab().toImage();
    if (next == shot) break;
    shot = std::move(next);
  }
  return shot;
}

bool SaveArtifact(const QImage& image, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(QZ_BINARY_DIR) / "test-artifacts";
  std::error_code error;
  // The error code keeps a failure from throwing; the save below then fails and returns false, and
  // a null image is never saved.
  std::filesystem::create_directories(dir, error);
  return !image.isNull() && image.save(QString::fromStdString((dir / name).string()), "PNG");
}

QWidget* TopLevelNamed(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name) return widget;
  }
  return nullptr;
}

// The timer belongs to qApp and polls every 20 ms for as long as no such widget is visible; it
// stops before calling `act`, so `act` runs once even if it runs a loop of its own.
void WhenShown(const QString& name, std::function<void(QWidget*)> act) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, name, act] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() != name || !widget->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      act(widget);
      return;
    }
  });
  poll->start(20);
}

}  // namespace qttest
