// The launcher window against a bare Qt WebEngine view, in one process on the same engine and
// profile: (1) the time from the start of a launcher window (root window, splash, browser) to its
// page ready (the page's "Ready" answered, the window shown, the page loaded), against a bare view
// loading the same page to its load end; rounds alternate, the first of each is a warm-up, and the
// medians are compared. (2) The idle CPU of this process over 10 s with one launcher window open
// and its 10 ms timer running, against the same with only a bare view open, and with no page at
// all (the engine's own share).
//
// Settings and options live in a temporary folder (HOME points there too).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/LauncherWindowBench.h"
#include "bench/NumericArguments.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"

namespace {

using qzbench::Median;
using qzbench::WaitUntil;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU share of one core used by this process while the loop idles for `seconds`.
double IdleCpuPercent(int seconds) {
  const double cpu_before = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  QEventLoop idle;
  QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
  idle.exec();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 100.0 * (CpuSeconds() - cpu_before) / wall;
}

double LoadBareView(const std::string& url) {
  QElapsedTimer timer;
  timer.start();
  auto* view = new QWebEngineView();
  auto* page = new QWebEnginePage(engine::QtEngine::Get()->global_profile(), view);
  view->setPage(page);
  view->resize(1450, 800);
  bool loaded = false;
  QObject::connect(page, &QWebEnginePage::loadFinished, view, [&loaded] { loaded = true; });
  view->show();
  page->load(QUrl(QString::fromStdString(url)));
  const bool ok = WaitUntil([&] { return loaded; });
  const double ms = timer.nsecsElapsed() / 1e6;
  delete view;
  WaitUntil([] { return false; }, 200);
  return ok ? ms : -1;
}

double StartLauncherWindow(client::RootWindowManager& manager) {
  QElapsedTimer timer;
  timer.start();
  auto window = std::dynamic_pointer_cast<client::RootWindowWin>(
      manager.CreateRootWindow(false, false, engine::Rect{}, std::string()));
  if (!window) return -1;
  const bool ok = WaitUntil([&] {
    engine::BrowserPtr browser = window->GetBrowser();
    return window->native_window()->IsVisible() && browser && !browser->IsLoading() &&
           client::RootWindowWin::IsPageLoaded();
  });
  const double ms = timer.nsecsElapsed() / 1e6;
  window->Close(true);
  window.reset();
  WaitUntil([&] { return manager.GetWindows().empty(); }, 5000);
  WaitUntil([] { return false; }, 200);
  return ok ? ms : -1;
}

constexpr char kUsage[] =
    "usage: qzwindowbench [rounds] [idle seconds]\n"
    "\n"
    "The launcher window's start to page ready against a bare Qt WebEngine view loading the same page,\n"
    "and the idle CPU of the window against the bare view and the engine alone. Defaults: 7 rounds,\n"
    "10 idle seconds; offscreen without a display.\n";

}  // namespace

int main(int argc, char** argv) {
  qzbench::checkNumericArguments(argc, argv, "qzwindowbench", kUsage, 2);
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 7;
  const int idle_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // A private folder for settings, options and the engine's profile.
  const std::filesystem::path folder = qzbench::MakePrivateHome("qzwindowbench");
  if (folder.empty()) return 1;
  std::filesystem::current_path(folder);
  {
    std::FILE* config = std::fopen("config.ini", "w");
    if (!config) return 1;
    std::fputs("[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\n", config);
    std::fclose(config);
  }
  const std::string url = "file://" + std::filesystem::canonical(QZ_PAGE_DIR "/index.html").string();
  LauncherConfig::getInstance()->storeStartTick();

  int result = 0;
  {
    qzbench::LauncherWindowShell shell("qzwindowbench", folder, url);
    if (!shell.Started()) return 1;
    client::RootWindowManager& manager = shell.Manager();

    std::vector<double> bare, launcher;
    for (int round = 0; round < rounds; ++round) {
      const double b = LoadBareView(url);
      const double l = StartLauncherWindow(manager);
      if (b < 0 || l < 0) {
        std::fprintf(stderr, "qzwindowbench: round %d did not finish (bare %.0f, launcher %.0f)\n", round, b, l);
        result = 1;
        break;
      }
      std::printf("round %d: bare view %.1f ms, launcher window %.1f ms%s\n", round, b, l,
                  round == 0 ? " (warm-up)" : "");
      if (round > 0) {
        bare.push_back(b);
        launcher.push_back(l);
      }
    }
    if (result == 0) {
      const double mb = Median(bare), ml = Median(launcher);
      std::printf("start to page ready (median of %zu): bare view %.1f ms, launcher window %.1f ms, ratio %.2f "
                  "(goal <= 1.20)\n", bare.size(), mb, ml, ml / mb);

      // Idle: a bare view alone, a launcher window alone, then the engine without a page. The
      // engine's own background work fades for a while after pages come and go, so each phase
      // starts after a pause.
      constexpr int kSettleMs = 5000;
      auto* view = new QWebEngineView();
      view->setPage(new QWebEnginePage(shell.Engine().global_profile(), view));
      view->resize(1450, 800);
      view->show();
      bool loaded = false;
      QObject::connect(view->page(), &QWebEnginePage::loadFinished, view, [&loaded] { loaded = true; });
      view->page()->load(QUrl(QString::fromStdString(url)));
      WaitUntil([&] { return loaded; });
      WaitUntil([] { return false; }, kSettleMs);
      const double bare_idle = IdleCpuPercent(idle_seconds);
      delete view;

      auto window = manager.CreateRootWindow(false, false, engine::Rect{}, std::string());
      WaitUntil([&] { return window->GetBrowser() && !window->GetBrowser()->IsLoading(); });
      WaitUntil([] { return false; }, kSettleMs);
      const double window_idle = IdleCpuPercent(idle_seconds);
      window->Close(true);
      window.reset();
      WaitUntil([&] { return manager.GetWindows().empty(); }, 5000);
      WaitUntil([] { return false; }, kSettleMs);
      const double engine_idle = IdleCpuPercent(idle_seconds);
      std::printf("idle CPU over %d s (this process, %% of one core): bare view %.2f %%, launcher window %.2f %% "
                  "(goal < 1 %%); engine without a page %.2f %%\n", idle_seconds, bare_idle, window_idle,
                  engine_idle);
    }
  }
  std::error_code error;
  std::filesystem::current_path("/", error);
  std::filesystem::remove_all(folder, error);
  return result;
}
