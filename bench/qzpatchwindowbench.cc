// A whole patch run driven through the launcher window against the headless driver, in the same
// run, on the same loopback nginx and the same changes: versions 100 to 104 of the game-content
// model, four packs, one changed per version (4 x <pack MiB> of changes).
//   window: the page's "Patch" request (run in the real default page on the Qt engine) starts the
//           patch thread; the 10 ms window timer takes one queued message per tick and calls the
//           page; the run ends when the window has handed message 2 to the page.
//   driver: tools/qzpatch --yes --quiet in its own process, from start to exit.
//   flow:   the same flow calls as the window's patch thread, made in this process with the page
//           open but without the window (no timer, no queue reader, no page calls): what the
//           process itself costs, so that the window's own share shows.
// Each side starts from a fresh copy of the folder at 100 (after a sync) and must leave every game
// file equal to version 104. Rounds rotate the order of the three; each round's ratios are paired,
// and the median ratios are reported with their range (goal: the window adds at most 2 %). The page
// counts every call it gets from the launcher: the mean rate over the window's runs and the most
// calls in any one second (goal: about 100 a second at most).
//
// Usage: qzpatchwindowbench [pack MiB (64)] [rounds (6)]   (offscreen without a display)
#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include <sys/wait.h>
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
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "tools/fixtures/GameContent.h"
#include "tools/fixtures/NginxServer.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Counts, in the page, every call of the launcher's page functions with its time.
constexpr char kCallCounter[] = R"(
  (function () {
    window.__calls = [];
    ['setDownloadProgress', 'setFileDownloadProgress', 'setPatchButtonState', 'setDownloadFileSizeFull',
     'setDownloadFileSizeNow', 'setDownloadSpeed', 'setPatchTime', 'setMessageText', 'setMessageText2'
    ].forEach(function (name) {
      var f = window[name];
      window[name] = function () { window.__calls.push(performance.now()); return f.apply(this, arguments); };
    });
  })())";

// Calls since the counter was (re)set, and the most in any 1000 ms.
constexpr char kCallFigures[] = R"(
  (function () {
    var t = window.__calls, most = 0, j = 0;
    for (var i = 0; i < t.length; ++i) { while (t[i] - t[j] > 1000) ++j; most = Math.max(most, i - j + 1); }
    var n = t.length; window.__calls = [];
    return n + ' ' + most;
  })())";

using qzbench::Median;

// The run's end is timed to the millisecond: the loop is pumped in 1 ms slices.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) { return qzbench::WaitUntil(done, timeout_ms, 1); }

QString Evaluate(QWebEngineView* view, const char* code) {
  QString result;
  bool finished = false;
  view->page()->runJavaScript(QString::fromUtf8(code), [&](const QVariant& value) {
    result = value.toString();
    finished = true;
  });
  WaitUntil([&] { return finished; }, 10000);
  return result;
}

void FreshCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive);
  ::sync();
}

bool SameAs(const qztest::GameContentModel& model, int version, const fs::path& folder) {
  for (const auto& [name, bytes] : model.gameFiles(version)) {
    std::error_code ec;
    if (!fs::exists(folder / name, ec) || qztest::readFile(folder / name) != bytes) {
      std::fprintf(stderr, "qzpatchwindowbench: %s differs from version %d in %s\n", name.c_str(), version,
                   folder.c_str());
      return false;
    }
  }
  return true;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The driver in `folder` (its own config.ini); seconds, or -1 when it failed.
double RunDriver(const fs::path& driver, const fs::path& folder, const std::string& url) {
  qztest::writeFile(folder / "config.ini", "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nPATCH_URL=" + url + "/\n");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = qztest::startProgram({driver.string(), "--yes", "--quiet"}, folder, folder / "driver-output.txt");
  const int code = pid > 0 ? qztest::waitProgram(pid, 600000) : -1;
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  return code == 0 ? seconds : -1;
}

// The patch thread's flow calls on this thread, without the window; seconds, or -1 when it failed.
double RunFlow(const fs::path& folder) {
  fs::current_path(folder);
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  {
    QZPatchFlow flow;
    flow.setLogFile(L"update.log");
    initGlobalCurlConfig(L"PATCHER");
    ok = (flow.isClientInstalled() || flow.doInstallFullClient(L"")) && flow.doPatch(L"", 0, false);
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  // Nobody shows this run: its messages must not reach the window.
  while (QZPatcherMessageQueue::getInstance().pop(0) != 0) {
  }
  return ok ? seconds : -1;
}

struct WindowRun {
  double seconds = -1;  // from the page's request to message 2 handed to the page
  double tail = 0;      // of which after the flow's end: the queued messages the timer still shows
};

// The window's run in `folder`; seconds -1 when it failed.
WindowRun RunWindow(QWebEngineView* view, const fs::path& folder) {
  fs::current_path(folder);
  const auto start = std::chrono::steady_clock::now();
  Evaluate(view, "LauncherPage.send('Patch')");
  // The request reaches StartPatch through the page's query, which marks the run unfinished.
  WaitUntil([] { return !client::RootWindowWin::GetPatchThreadState().patch_finished; }, 10000);
  std::chrono::steady_clock::time_point flow_end{};
  const bool ended = WaitUntil(
      [&] {
        if (!client::RootWindowWin::GetPatchThreadState().patch_finished) return false;
        if (flow_end == std::chrono::steady_clock::time_point{}) flow_end = std::chrono::steady_clock::now();
        return QZPatcherMessageQueue::getInstance().size(0) == 0;
      },
      600000);
  const auto end_time = std::chrono::steady_clock::now();
  WindowRun run;
  if (ended && !client::RootWindowWin::GetPatchThreadState().patch_failed) {
    run.seconds = Seconds(end_time - start);
    run.tail = Seconds(end_time - flow_end);
  }
  return run;
}

}  // namespace

constexpr char kUsage[] =
    "usage: qzpatchwindowbench [pack MiB] [rounds]\n"
    "\n"
    "A whole patch run from 100 to 104 (4 x pack MiB of changes) driven through the launcher window\n"
    "and the real default page against qzpatch on the same loopback nginx and the same changes, and\n"
    "the same flow without the window, in rotating order. Defaults: 64 MiB, 6 rounds.\n";

int main(int argc, char** argv) {
  qzbench::checkNumericArguments(argc, argv, "qzpatchwindowbench", kUsage, 2);
  // The figures go to standard output; the patch log's echo of every line does not.
  std::FILE* out = fdopen(dup(STDOUT_FILENO), "w");
  if (!out || !std::freopen("/dev/null", "w", stdout)) return 1;
  const long pack_mib = argc > 1 ? std::max(1L, std::atol(argv[1])) : 64;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!qztest::NginxServer::available()) {
    std::fprintf(stderr, "qzpatchwindowbench: nginx is not installed\n");
    return 1;
  }

  const fs::path work = qzbench::MakePrivateHome("qzpatchwindowbench");
  if (work.empty()) return 1;
  const fs::path bin = fs::path(QZ_BINARY_DIR) / "bin";

  qztest::GameContentOptions content;
  content.firstVersion = 100;
  content.latestVersion = 104;
  content.oldestPatchable = 100;
  content.installVersion = 100;
  content.packCount = 4;
  content.packBodySize = static_cast<size_t>(pack_mib) << 20;
  const qztest::GameContentModel model(content);
  std::fprintf(out, "== writing versions 100 to 104 (4 packs of %ld MiB) in %s\n", pack_mib, work.c_str());
  std::fflush(out);
  qztest::writeServerTree(model, work / "server", true);
  qztest::writeGameFolder(model, work / "game100", 100);
  qztest::writeFile(work / "game100" / "patcher_version", "1\n1");
  qztest::NginxServer nginx(work / "server");
  if (!nginx.running()) {
    std::fprintf(stderr, "qzpatchwindowbench: nginx did not start: %s\n", nginx.error().c_str());
    return 1;
  }

  // The window's settings: PATCH_URL to nginx, read once from the settings folder.
  fs::create_directories(work / "settings");
  fs::current_path(work / "settings");
  qztest::writeFile("config.ini", "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nPATCH_URL=" +
                                      nginx.baseUrl() + "/\n[EN]\n3=Update complete\n");
  LauncherConfig::getInstance()->storeStartTick();
  QZPatcherUtil::setApplyLibraryPath(bin / "expapply.so");
  const std::string url = "file://" + fs::canonical(QZ_PAGE_DIR "/index.html").string();

  int result = 0;
  {
    qzbench::LauncherWindowShell shell("qzpatchwindowbench", work / "settings", url);
    if (!shell.Started()) return 1;
    client::RootWindowManager& manager = shell.Manager();
    auto window = std::dynamic_pointer_cast<client::RootWindowWin>(
        manager.CreateRootWindow(false, false, engine::Rect{}, std::string()));
    QWebEngineView* view = nullptr;
    if (window && WaitUntil([] { return client::RootWindowWin::IsPageReady(); }, 60000)) {
      view = shell.Engine().GetView(window->GetBrowser());
    }
    if (!view) {
      std::fprintf(stderr, "qzpatchwindowbench: the launcher page did not get ready\n");
      result = 1;
    } else {
      Evaluate(view, kCallCounter);
      std::fprintf(out, "== load average at the start: %s", qztest::readFile("/proc/loadavg").c_str());
      std::vector<double> ratios, flow_ratios, window_ratios, rates, tails;
      int most_per_second = 0;
      for (int round = 1; round <= rounds && result == 0; ++round) {
        const fs::path driver_folder = work / "run-driver";
        const fs::path window_folder = work / "run-window";
        const fs::path flow_folder = work / "run-flow";
        double driver = -1, bare = -1;
        WindowRun windowed;
        std::vector<std::function<void()>> sides = {
            [&] {
              FreshCopy(work / "game100", driver_folder);
              driver = RunDriver(bin / "qzpatch", driver_folder, nginx.baseUrl());
            },
            [&] {
              FreshCopy(work / "game100", window_folder);
              windowed = RunWindow(view, window_folder);
              fs::current_path(work / "settings");
            },
            [&] {
              FreshCopy(work / "game100", flow_folder);
              bare = RunFlow(flow_folder);
              fs::current_path(work / "settings");
            },
        };
        static const char* const kNames[] = {"driver", "window", "flow"};
        const int first = (round - 1) % 3;
        for (int i = 0; i < 3; ++i) sides[(first + i) % 3]();
        const QStringList calls = Evaluate(view, kCallFigures).split(' ');
        if (driver < 0 || windowed.seconds < 0 || bare < 0 || !SameAs(model, 104, driver_folder) ||
            !SameAs(model, 104, window_folder) || !SameAs(model, 104, flow_folder)) {
          std::fprintf(stderr, "qzpatchwindowbench: round %d failed (driver %.3f s, window %.3f s, flow %.3f s)\n",
                       round, driver, windowed.seconds, bare);
          result = 1;
          break;
        }
        const int count = calls.value(0).toInt();
        const int most = calls.value(1).toInt();
        ratios.push_back(windowed.seconds / driver);
        flow_ratios.push_back(bare / driver);
        window_ratios.push_back(windowed.seconds / bare);
        rates.push_back(count / windowed.seconds);
        tails.push_back(windowed.tail);
        most_per_second = std::max(most_per_second, most);
        std::fprintf(out,
                     "round %d (%s first): driver %.3f s, window %.3f s (%+.2f %%; %.0f ms after the flow's end), "
                     "flow in this process %.3f s (%+.2f %%); page calls %d (%.1f a second, at most %d in one "
                     "second)\n",
                     round, kNames[first], driver, windowed.seconds, (windowed.seconds / driver - 1) * 100,
                     windowed.tail * 1000, bare, (bare / driver - 1) * 100, count, count / windowed.seconds, most);
        std::fflush(out);
      }
      std::fprintf(out, "== load average at the end: %s", qztest::readFile("/proc/loadavg").c_str());
      if (result == 0) {
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::fprintf(out,
                     "window / driver (median of %zu rounds): %.4f, range %.4f-%.4f: the window adds %+.2f %% "
                     "(goal <= 2 %%); after the flow's end the window needs %.0f ms (median) to show the rest\n",
                     ratios.size(), Median(ratios), *lo, *hi, (Median(ratios) - 1) * 100, Median(tails) * 1000);
        const auto [flo, fhi] = std::minmax_element(flow_ratios.begin(), flow_ratios.end());
        const auto [wlo, whi] = std::minmax_element(window_ratios.begin(), window_ratios.end());
        std::fprintf(out,
                     "of which this process (flow without the window) / driver: %.4f (range %.4f-%.4f); "
                     "window / flow in this process: %.4f (range %.4f-%.4f)\n",
                     Median(flow_ratios), *flo, *fhi, Median(window_ratios), *wlo, *whi);
        std::fprintf(out, "page calls: %.1f a second (median of the runs), at most %d in one second (goal about 100)\n",
                     Median(rates), most_per_second);
      }
    }
    if (window) window->Close(true);
    window.reset();
    WaitUntil([&] { return manager.GetWindows().empty(); }, 5000);
  }
  QZPatcherUtil::setApplyLibraryPath({});
  std::error_code error;
  fs::current_path("/", error);
  fs::remove_all(work, error);
  return result;
}
