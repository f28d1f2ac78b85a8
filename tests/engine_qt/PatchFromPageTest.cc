// The launcher window on the real engine with the default page, against the local patch server: the
// page's "Patch" button starts a patch run whose progress the page shows, the run ends with the
// bar at 100 % and the button idle, and "Start" then starts the demo game (installed as
// "bin64/stonemarrow64.exe") with the page's arguments in "bin64". The patched window is saved to
// <build>/test-artifacts/launcher-patched.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/support/DemoGame.h"
#include "tools/fixtures/GameContent.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TelemetryRecorder.h"

namespace {

namespace fs = std::filesystem;
using qttest::Evaluate;
using qttest::WaitUntil;

// TOTAL, SIZE and FILE as the page shows them, as one text: "48% 1.00 MB / 4.00MB 37%".
constexpr char kFigureScript[] = R"(
  window.__shownFigures = function () {
    var t = function (id) { return document.getElementById(id).textContent; };
    return t('pct-total') + ' ' + t('size-now') + ' / ' + t('size-full') + ' ' + t('pct-file');
  })";

// Records in the page every value the launcher gives setDownloadProgress and setMessageText.
constexpr char kRecorder[] = R"(
  (function () {
    window.__progress = []; window.__messages = [];
    var p = window.setDownloadProgress, m = window.setMessageText;
    window.setDownloadProgress = function (n) { window.__progress.push(n); p(n); };
    window.setMessageText = function (t) { window.__messages.push(t); m(t); };
  })())";

struct PatchFromPage : qttest::LauncherWindowFixture {
  void SetUp() override {
    model.options().latestVersion = 103;
    model.options().installVersion = 103;
    qztest::writeServerTree(model, server_box / "server", true);
    server.setDocumentRoot(server_box / "server");
    // Patch files that take a moment, so that the page sees the run on its way.
    qztest::HttpFault slow;
    slow.throttleBytesPerSecond = 4096;
    for (const char* patch : {"/patch/102.QZP", "/patch/103.QZP"}) server.setFault(patch, slow);

    UseSettings(L"KR", L"STONEMARROW",
                "[CONFIG]\nTITLE=STONEMARROW\nLANGUAGE=EN\nTELEMETRY_SALT=test-salt\nTLS_VERIFY=0\nPATCH_URL=" +
                    server.baseUrl() + "/\n\n" + qztest::readFile(fs::path(QZ_SOURCE_DIR) / "tools" / "ui-texts-en.ini"));

    game = sandbox->box.cwd;
    qztest::writeGameFolder(model, game, 101);
    qztest::writeFile(game / "patcher_version", "1\n1");
    qztest::installDemoGame(game);
    QZPatcherUtil::setApplyLibraryPath(fs::path(QZ_BINARY_DIR) / "bin" / "expapply.so");
    while (QZPatcherMessageQueue::getInstance().pop(0) != 0) {
    }
    while (QZPatcherMessageQueue::getInstance().pop(1) != 0) {
    }

    ASSERT_NO_FATAL_FAILURE(StartShell(game));
  }
  void TearDown() override {
    LauncherWindowFixture::TearDown();
    for (int pid : game_pids) qztest::stopDemoGame(pid);
    QZPatcherUtil::setApplyLibraryPath({});
  }

  std::string PageState(const char* field) {
    return Evaluate(view, QStringLiteral("String(LauncherPage.state.%1)").arg(field)).toString().toStdString();
  }
  // TOTAL, SIZE and FILE as the page showed them when the button got `state` (kFigureRecorder).
  std::string Figures(const char* state) {
    return Evaluate(view, QStringLiteral("String(window.__figures['%1'])").arg(state)).toString().toStdString();
  }
  static std::string NoBlanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
  }
  std::string Shown(const char* selector) {
    return Evaluate(view, QStringLiteral("document.querySelector('%1').textContent").arg(selector)).toString().toStdString();
  }
  void SaveWindow(const char* name) {
    WaitUntil([] { return false; }, 300);  // bar transitions
    if (QWidget* root = view->window()) {
      EXPECT_TRUE(qttest::SaveArtifact(qttest::GrabPainted(root, view), name));
    }
  }
  bool GameIsAt(int version) {
    for (const auto& [name, bytes] : model.gameFiles(version)) {
      if (qztest::readFile(game / name) != bytes) return false;
    }
    return true;
  }

  qztest::ScopedChildProcessTable processes;  // only the games this test starts count
  qztest::TempDir server_box;
  qztest::GameContentModel model;
  qztest::LocalHttpServer server;
  fs::path game;
  std::vector<int> game_pids;
  qztest::TelemetryRecorder telemetry;
};

TEST_F(PatchFromPage, PatchShowsItsProgressEndsIdleAndStartLaunchesTheGame) {
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  Evaluate(view, kRecorder);

  // The user presses the page's button: "Patch".
  Evaluate(view, "document.getElementById('btn-patch').click()");
  auto page_state = [&](const char* field) {
    return Evaluate(view, QStringLiteral("String(LauncherPage.state.%1)").arg(field)).toString().toStdString();
  };
  ASSERT_TRUE(WaitUntil([&] { return page_state("buttonState") == "0"; }, 60000)) << "the run never ended";
  EXPECT_EQ(page_state("progress"), "100");
  EXPECT_EQ(page_state("message"), "Patch complete");
  EXPECT_EQ(Evaluate(view, "document.querySelector('#btn-patch .play-label').textContent").toString(), "PLAY");
  // Values on the way, not only the end.
  EXPECT_GT(Evaluate(view, "window.__progress.filter(function (n) { return n > 0 && n < 100; }).length").toInt(), 0)
      << Evaluate(view, "JSON.stringify([window.__progress, window.__messages])").toString().toStdString();
  EXPECT_GT(Evaluate(view, "window.__messages.length").toInt(), 2);
  const auto state = client::RootWindowWin::GetPatchThreadState();
  EXPECT_FALSE(state.patch_started);
  EXPECT_FALSE(state.patch_failed);
  for (const auto& [name, bytes] : model.gameFiles(103)) {
    EXPECT_TRUE(qztest::readFile(game / name) == bytes) << name;
  }
  WaitUntil([] { return false; }, 300);  // let the page paint
  if (QWidget* root = view->window()) {
    EXPECT_TRUE(qttest::SaveArtifact(root->grab().toImage(), "launcher-patched.png"));
  }

  // "Start" with the page's arguments: the game starts in bin64 and the launcher closes.
  window.reset();
  Evaluate(view, R"(LauncherPage.send('Start -lang EN "two words"'))");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(game / "bin64" / "demogame-run.txt"); })) << "the game did not start";
  const auto run = qztest::waitForDemoGame(game / "bin64");
  ASSERT_TRUE(run);
  game_pids.push_back(run->pid);
  EXPECT_EQ(run->args, (std::vector<std::string>{"bin64/stonemarrow64.exe", "-lang", "EN", "two words"}));
  EXPECT_EQ(run->cwd, fs::canonical(game / "bin64").string());
  EXPECT_TRUE(telemetry.contains(eTelemetry_StartGame));
  EXPECT_TRUE(WaitUntil([&] { return Manager()->GetWindows().empty(); })) << "the launcher did not close after the start";
}

}  // namespace

namespace {

// Records in the page what TOTAL, SIZE and FILE show when the launcher sets the button's state:
// window.__figures['<state>'] and ['before <state>'] hold the figures just after and just before
// the last call with that state. window.__startSizes holds SIZE as it stood at each of the other
// calls (texts, bars, speed, time) of the last run started (the button's state 2), until that run
// has a total of its own.
constexpr char kFigureRecorder[] = R"(
  (function () {
    window.__figures = {};
    window.__startSizes = [];
    var collecting = false;
    var size = function () {
      return document.getElementById('size-now').textContent + ' / ' +
             document.getElementById('size-full').textContent;
    };
    ['setMessageText', 'setDownloadProgress', 'setFileDownloadProgress', 'setDownloadSpeed',
     'setPatchTime'].forEach(function (name) {
      var call = window[name];
      window[name] = function (v) {
        call(v);
        if (collecting) window.__startSizes.push(size());
      };
    });
    var set = window.setPatchButtonState, full = window.setDownloadFileSizeFull;
    window.setPatchButtonState = function (n) {
      window.__figures['before ' + n] = window.__shownFigures();
      set(n);
      window.__figures[String(n)] = window.__shownFigures();
      if (Number(n) === 2) {
        window.__startSizes = [];
        collecting = true;
      }
    };
    window.setDownloadFileSizeFull = function (t) {
      full(t);
      if (String(t) !== '0.00KB') collecting = false;
    };
  })())";

// A patch file missing on the server: the page shows the failure's status text with the engine's
// cause under it and a usable button in its failed state (saved as launcher-patch-failed.png); the
// figures stay as they were when the run failed, and the error answer's bytes count for nothing
// (FILE stays at the missing file's 0 %). Once the server is mended, that button runs "Patch"
// again to the latest version, from clean figures, and the finished run's SIZE is its total
// (saved as launcher-patch-retried.png).
TEST_F(PatchFromPage, AFailedRunShowsItsCauseAndTheButtonRunsItAgain) {
  server.setFault("/patch/103.QZP", qztest::HttpFault{404});
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  Evaluate(view, kFigureScript);
  Evaluate(view, kFigureRecorder);
  Evaluate(view, "document.getElementById('btn-patch').click()");
  ASSERT_TRUE(WaitUntil([&] { return PageState("buttonState") == "-2"; }, 60000))
      << "no failed state; the button shows " << PageState("buttonState");
  EXPECT_EQ(PageState("message"), "Cannot download an update");
  EXPECT_EQ(PageState("message2"), server.baseUrl() + "/patch/103.QZP: HTTP status 404");
  EXPECT_EQ(Shown("#message-text2"), PageState("message2"));
  EXPECT_FALSE(Evaluate(view, "document.getElementById('btn-patch').disabled").toBool()) << "the button is not usable";
  EXPECT_FALSE(GameIsAt(103));
  SaveWindow("launcher-patch-failed.png");
  EXPECT_EQ(Figures("-2"), Figures("before -2")) << "the figures moved when the run failed";
  EXPECT_NE(Shown("#pct-total"), "0%");
  const std::uintmax_t patch_102_bytes = fs::file_size(server_box / "server" / "patch" / "102.QZP");
  const std::string patch_102 = platform::wideToUtf8(client::RootWindowWin::FormatByteSize(patch_102_bytes));
  EXPECT_EQ(Shown("#size-now"), patch_102) << "SIZE counts other bytes than the patch that arrived";
  EXPECT_EQ(Shown("#pct-file"), "0%") << "FILE counts the error answer";

  server.clearFaults();
  Evaluate(view, "document.getElementById('btn-patch').click()");
  ASSERT_TRUE(WaitUntil([&] { return PageState("buttonState") == "0"; }, 60000)) << "the second run never ended";
  const std::string start_sizes = Evaluate(view, "JSON.stringify(window.__startSizes)").toString().toStdString();
  EXPECT_GT(Evaluate(view, "window.__startSizes.length").toInt(), 0) << start_sizes;
  EXPECT_TRUE(Evaluate(view, "window.__startSizes.every(function (s) { return s === '0.00 B / 0.00KB'; })").toBool())
      << "the retry showed the failed run's SIZE: " << start_sizes;
  EXPECT_EQ(PageState("progress"), "100");
  EXPECT_EQ(PageState("message"), "Patch complete");
  EXPECT_EQ(PageState("message2"), "Patch complete");
  EXPECT_EQ(NoBlanks(Shown("#size-now")), NoBlanks(Shown("#size-full"))) << "the finished run's SIZE is not its total";
  EXPECT_TRUE(GameIsAt(103));
  SaveWindow("launcher-patch-retried.png");
}

// The first patch file answered with an error page: its bytes are no downloaded data, SIZE and
// FILE stay at 0 (saved as launcher-patch-failed-first-file.png).
TEST_F(PatchFromPage, AnErrorAnswerIsNoDownloadedData) {
  server.setFault("/patch/102.QZP", qztest::HttpFault{404});
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  Evaluate(view, kFigureScript);
  Evaluate(view, "document.getElementById('btn-patch').click()");
  ASSERT_TRUE(WaitUntil([&] { return PageState("buttonState") == "-2"; }, 60000))
      << "no failed state; the button shows " << PageState("buttonState");
  EXPECT_EQ(PageState("message2"), server.baseUrl() + "/patch/102.QZP: HTTP status 404");
  EXPECT_EQ(Shown("#size-now"), "0.00 B");
  EXPECT_EQ(Shown("#pct-file"), "0%");
  SaveWindow("launcher-patch-failed-first-file.png");
}

}  // namespace
