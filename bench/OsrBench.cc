// Off-screen window against the windowed view, in one run on a private X server with Mesa's
// software renderer: frames per second of a full-window animation (a canvas repainted every
// animation frame at 955 x 660) and the time from a page change to the first drawn frame that
// shows it. The off-screen figures are taken at the browser frame rates given on the command line
// (default 30, the engine's default, and 60). Prints the figures and the load average.
//
//   qzosrbench [seconds of animation, default 4] [changes timed, default 30] [frame rates...]
#include <GL/gl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickWidget>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/NumericArguments.h"
#include "QZLauncherCEF/cefclient/browser/browser_window_osr_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_gl_widget.h"
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_native_window_qt.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tools/fixtures/TempDir.h"
#include "tools/fixtures/XvfbDisplay.h"

namespace {

// Matches the canvas size in kPage, so the watched centre pixel is (477, 330) in both views.
constexpr int kWidth = 955;
constexpr int kHeight = 660;

// While animate is true, frame() repaints the whole canvas on every animation frame with a
// gradient whose hue moves 7 degrees per frame, so each presented frame differs. paint() stops the
// animation and fills one flat colour, which MeasureChange then looks for at the centre.
const char kPage[] = R"(<!DOCTYPE html><html><body style="margin:0;overflow:hidden">
<canvas id="c" width="955" height="660"></canvas><script>
var ctx = document.getElementById('c').getContext('2d'), animate = false, n = 0;
function frame() {
  if (animate) {
    ++n;
    var g = ctx.createLinearGradient(0, 0, 955, 660);
    g.addColorStop(0, 'hsl(' + (n * 7 % 360) + ',80%,50%)');
    g.addColorStop(1, 'hsl(' + ((n * 7 + 180) % 360) + ',80%,50%)');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, 955, 660);
  }
  requestAnimationFrame(frame);
}
frame();
function paint(colour) { animate = false; ctx.fillStyle = colour; ctx.fillRect(0, 0, 955, 660); }
</script></body></html>)";

// Spends exactly `ms` handling events, whatever arrives, in slices of at most 5 ms.
void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Checks `done` before each slice, so it returns true at once when it already holds, and false
// once more than `timeout_ms` has passed.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The first three fields of /proc/loadavg (1, 5 and 15 minutes); fields that cannot be read stay
// empty.
std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Takes index floor(p * n), capped at n - 1, of the sorted copy: with 30 values, p = 0.5 gives
// index 15 and p = 0.9 gives index 27. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// BrowserWindowOsrWin needs a delegate; the benchmark ignores every browser event.
class NullDelegate : public client::BrowserWindow::Delegate {
 public:
  void OnBrowserReady(engine::BrowserPtr) override {}
  void OnBrowserGone() override {}
  void OnAddressChanged(const std::string&) override {}
  void OnTitleChanged(const std::string&) override {}
  void OnFullscreenChanged(bool) override {}
  void OnLoadingChanged(bool, bool, bool) override {}
  void OnDragRegionsChanged(const std::vector<engine::DraggableRegion>&) override {}
};

// Counts the frames a widget presents and says when one first shows a colour at the centre.
class FrameWatch : public QObject {
 public:
  std::function<QRgb()> centre;  // the presented centre pixel
  int frames = 0;
  // Only the low 24 bits (RGB) are compared, so alpha never matters.
  QRgb wanted = 0;
  bool waiting = false;
  // Nanoseconds on `clock` when the wanted colour first showed; -1 until then.
  qint64 shown_at = -1;
  QElapsedTimer* clock = nullptr;

  // Every frame is counted, but the centre pixel is read only while waiting. Clearing `waiting` on
  // the first match keeps `shown_at` at the earliest frame.
  void Presented() {
    ++frames;
    if (!waiting || (centre() & 0xFFFFFF) != (wanted & 0xFFFFFF)) return;
    waiting = false;
    shown_at = clock->nsecsElapsed();
  }
};

struct Side {
  std::string name;
  QWebEngineView* view = nullptr;  // the page's view (hidden for the off-screen window)
  FrameWatch watch;
};

// Full-window animation for `seconds`: presented frames per second.
double MeasureFps(Side& side, int seconds) {
  // Waits 300 ms to settle, then 500 ms into the animation before counting. Afterwards it paints
  // black so the next measurement starts from a still canvas. For example, 240 frames over 4000 ms
  // gives 60 frames/s.
  Pump(300);
  side.view->page()->runJavaScript(QStringLiteral("animate = true;"));
  Pump(500);
  const int start = side.watch.frames;
  QElapsedTimer timer;
  timer.start();
  Pump(seconds * 1000);
  const double fps = (side.watch.frames - start) * 1000.0 / static_cast<double>(timer.elapsed());
  side.view->page()->runJavaScript(QStringLiteral("paint('rgb(0,0,0)');"));
  Pump(300);
  return fps;
}

// One page change: milliseconds until a presented frame shows it (-1 when none did in 3 s).
double MeasureChange(Side& side, QElapsedTimer& clock, int round) {
  // Each channel falls in 30..229 with blue fixed, so no colour is black. Round 0 gives
  // (30,30,128) and round 1 gives (83,127,128). Red steps by 53 per round, which is never a
  // multiple of 200, so consecutive rounds differ and a stale frame cannot match.
  const int r = (round * 53) % 200 + 30, g = (round * 97) % 200 + 30, b = 128;
  side.watch.wanted = qRgb(r, g, b);
  side.watch.shown_at = -1;
  side.watch.waiting = true;
  // Taken before the script is sent, so the time includes its dispatch.
  const qint64 start = clock.nsecsElapsed();
  side.view->page()->runJavaScript(QString("paint('rgb(%1,%2,%3)');").arg(r).arg(g).arg(b));
  // On a timeout, waiting is cleared so that a late frame cannot set shown_at during the next
  // round.
  if (!PumpUntil([&] { return side.watch.shown_at >= 0; }, 3000)) {
    side.watch.waiting = false;
    return -1;
  }
  return static_cast<double>(side.watch.shown_at - start) / 1e6;
}

}  // namespace

constexpr char kUsage[] =
    "usage: qzosrbench [seconds] [page changes] [frame rate...]\n"
    "\n"
    "Frames per second of a full-window animation and the time from a page change to the drawn\n"
    "frame in the off-screen window against the windowed view, on its own Xvfb with Mesa's software\n"
    "OpenGL. Defaults: 4 seconds, 30 changes, frame rates 30 and 60.\n";

int main(int argc, char** argv) {
  // A limit of 1 << 20 lets any number of frame rates follow the first two arguments.
  qzbench::checkNumericArguments(argc, argv, "qzosrbench", kUsage, 1 << 20);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const int changes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  std::vector<int> rates;
  // A rate of 0 becomes 1, and anything above 60 becomes 60.
  for (int i = 3; i < argc; ++i) rates.push_back(std::clamp(std::atoi(argv[i]), 1, 60));
  if (rates.empty()) rates = {30, 60};

  // A private X server; with DISPLAY pointing at it and Wayland unset, Qt uses xcb on it.
  qztest::XvfbDisplay xvfb(1280, 1024);
  if (!xvfb.ok()) {
    std::fprintf(stderr, "qzosrbench: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  qztest::TempDir working;
  qztest::ScopedCurrentDir cwd(working.path());
  // The page is written into the temporary working folder, which is also the current folder, and
  // loaded as a file URL.
  const std::string page = (working.path() / "animation.html").string();
  std::ofstream(page) << kPage;
  const std::string url = "file://" + page;

  // Read before the engine starts, so the closing line compares idle load with load after the
  // runs.
  const std::string load_before = LoadAverage();
  engine::QtEngine engine;
  static char arg0[] = "qzosrbench";
  static char* engine_argv[] = {arg0, nullptr};
  engine::EngineSettings settings;
  // Must be enabled at start-up for the off-screen browsers created later in the loop.
  settings.windowless_rendering_enabled = true;
  if (!engine.Initialize({1, engine_argv}, settings, nullptr)) return 1;
  client::OsrNativeWindowQt::Install();
  QElapsedTimer clock;
  clock.start();

  // The windowed view of the page.
  Side windowed;
  windowed.name = "windowed view";
  engine::WindowInfo info;
  info.bounds = {0, 0, kWidth, kHeight};
  engine::BrowserPtr windowed_browser = engine.CreateBrowser(info, nullptr, url, {}, nullptr);
  windowed.view = engine.GetView(windowed_browser);
  auto* quick = qobject_cast<QQuickWidget*>(windowed.view->focusProxy());
  windowed.watch.clock = &clock;
  // Reads the pixel from a grab of the QQuickWidget's framebuffer.
  windowed.watch.centre = [&] { return quick->grabFramebuffer().pixel(kWidth / 2, kHeight / 2); };
  // A presented frame of the view: its scene was rendered.
  if (quick) QObject::connect(quick->quickWindow(), &QQuickWindow::afterRendering, &windowed.watch, [&] {
    // Queued, so Presented runs on the thread of `windowed.watch`, not wherever afterRendering is
    // emitted.
    QMetaObject::invokeMethod(&windowed.watch, [&] { windowed.watch.Presented(); }, Qt::QueuedConnection);
  });

  std::printf("off-screen window benchmark: %d x %d, Mesa software OpenGL on Xvfb, %d s of animation, %d changes\n",
              kWidth, kHeight, seconds, changes);
  // The result is ignored; measuring starts after at most 20 s even if the page is still loading.
  PumpUntil([&] { return !windowed_browser->IsLoading(); }, 20000);
  // Measured once and reused as the reference for every frame rate.
  const double windowed_fps = MeasureFps(windowed, seconds);

  // Each rate gets a fresh host widget and off-screen browser, both destroyed at the end of the
  // iteration.
  for (int rate : rates) {
    QWidget host;
    host.resize(kWidth, kHeight);
    host.move(300, 300);
    host.show();
    // The host must be exposed before its handle is given to the off-screen browser.
    PumpUntil([&] { return host.windowHandle() && host.windowHandle()->isExposed(); }, 5000);
    NullDelegate delegate;
    engine::OsrSettings osr_settings;
    auto window = std::make_unique<client::BrowserWindowOsrWin>(&delegate, url, osr_settings);
    engine::BrowserSettings browser_settings;
    browser_settings.windowless_frame_rate = rate;
    window->CreateBrowser(client::OsrNativeWindowQt::HandleOf(&host), {0, 0, kWidth, kHeight}, browser_settings, nullptr);
    PumpUntil([&] { return window->GetBrowser() && !window->GetBrowser()->IsLoading(); }, 20000);
    auto* gl = host.findChild<client::OsrGLWidget*>();
    if (!gl || !window->GetBrowser()) {
      std::fprintf(stderr, "qzosrbench: the off-screen window did not start\n");
      return 1;
    }
    Side osr;
    osr.name = "off-screen window";
    osr.view = engine.GetView(window->GetBrowser());
    osr.watch.clock = &clock;
    osr.watch.centre = [gl] {
      gl->makeCurrent();
      GLubyte rgba[4] = {0, 0, 0, 0};
      // OpenGL rows count from the bottom, so the centre row 330 from the top becomes row 660 - 1
      // - 330 = 329.
      glReadPixels(kWidth / 2, kHeight - 1 - kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      gl->doneCurrent();
      return qRgb(rgba[0], rgba[1], rgba[2]);
    };
    // frameSwapped is connected directly, with no queue, unlike the windowed view's signal.
    QObject::connect(gl, &QOpenGLWidget::frameSwapped, &osr.watch, [&] { osr.watch.Presented(); });
    const double osr_fps = MeasureFps(osr, seconds);

    // Changes alternate between the two, so that a load change hits both alike.
    std::vector<double> osr_ms, windowed_ms;
    int missed = 0;
    for (int round = 0; round < changes; ++round) {
      // Rounds 2r and 2r + 1 give the two sides different colours, so neither can match the
      // other's last change.
      const double a = MeasureChange(osr, clock, 2 * round);
      const double b = MeasureChange(windowed, clock, 2 * round + 1);
      if (a >= 0) osr_ms.push_back(a); else ++missed;
      if (b >= 0) windowed_ms.push_back(b); else ++missed;
      // A short gap so one side's frames do not run into the next round.
      Pump(50);
    }
    std::printf("browser frame rate %d:\n", rate);
    std::printf("  animation: off-screen window %.1f frames/s, windowed view %.1f frames/s (ratio %.2f)\n", osr_fps,
                windowed_fps, windowed_fps > 0 ? osr_fps / windowed_fps : 0.0);
    std::printf("  change to drawn frame: off-screen median %.1f ms (90%% %.1f ms), windowed median %.1f ms "
                "(90%% %.1f ms)%s\n",
                Percentile(osr_ms, 0.5), Percentile(osr_ms, 0.9), Percentile(windowed_ms, 0.5),
                Percentile(windowed_ms, 0.9), missed ? " (some changes never showed)" : "");
    // Force-closed, with 200 ms of pumping, before the next rate's browser is made.
    window->GetBrowser()->CloseBrowser(true);
    Pump(200);
  }
  std::printf("load average before %s, after %s (8 cores)\n", load_before.c_str(), LoadAverage().c_str());
  windowed_browser->CloseBrowser(true);
  Pump(100);
  client::SetOsrNativeWindowFactory(nullptr);
  return 0;
}
