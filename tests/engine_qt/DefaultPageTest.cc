// The default launcher page as a player meets it, on the real engine: the figures of a run (TOTAL,
// SIZE, speed, phase), the button's states as the launcher reports them, the failure texts, the
// labels of the footer, and, in the launcher's own window, the option window, the language and
// server menus and the error report. Page calls go through the launcher's page-call builder;
// requests leave through the page's own controls. Each behaviour leaves a screenshot in
// <build>/test-artifacts/default-page-*.png.
#include <gtest/gtest.h>

#include <QImage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/support/FakeProcessTable.h"

namespace {

using qttest::ElementText;
using qttest::Evaluate;
using qttest::EvaluateText;
using qttest::g_engine;
using qttest::WaitUntil;

std::string ShownOption(QWebEngineView* view, const char* select_id) {
  return EvaluateText(view, std::string("(function (s) { return s.options[s.selectedIndex].textContent; })"
                              "(document.getElementById('") + select_id + "'))");
}
void Shot(QWebEngineView* view, const std::string& name) {
  WaitUntil([] { return false; }, 400);  // bar transitions
  EXPECT_TRUE(qttest::SaveArtifact(qttest::GrabPainted(view, view), name)) << name;
}

// ---- the page with a stand-in launcher ---------------------------------------------------------

// Answers every request the page makes, records it, and lets a test react as the launcher would.
class AnsweringHandler : public engine::QueryHandler {
 public:
  bool OnQuery(engine::BrowserPtr, engine::FramePtr, std::int64_t, const std::string& request, bool,
               engine::QueryCallbackPtr callback) override {
    requests.push_back(request);
    callback->Success(request);
    if (react) react(request);
    return true;
  }
  bool Saw(const std::string& request) const {
    return std::find(requests.begin(), requests.end(), request) != requests.end();
  }
  std::vector<std::string> requests;
  std::function<void(const std::string&)> react;
};

class AnsweringClient : public engine::Client {
 public:
  AnsweringClient() {
    router.SetAllowedOrigins({"file:///"});
    router.AddHandler(&handler, false);
  }
  engine::QueryRouter* GetQueryRouter() override { return &router; }
  engine::QueryRouter router;
  AnsweringHandler handler;
};

struct DefaultPage : ::testing::Test {
  void SetUp() override {
    client = std::make_shared<AnsweringClient>();
    engine::WindowInfo info;
    info.frameless = true;
    info.bounds = {0, 0, 1450, 800};
    browser = g_engine->CreateBrowser(info, client, qttest::PageUrl(), {}, nullptr);
    ASSERT_TRUE(browser);
    view = g_engine->GetView(browser);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("RequestLanguage"); })) << "the page never got ready";
  }
  void TearDown() override {
    if (browser) browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 50);
  }
  // One page call as the launcher makes it; the calls made so far are kept for failure messages.
  void Call(const std::string& function, std::initializer_list<client::PageArg> args = {}) {
    calls += function + " ";
    client::SendPageCall(browser, function, args);
  }
  // Waits until the calls sent so far have run (the page runs them in order).
  void Settle() {
    EvaluateText(view, "window.__settled = true");
    ASSERT_TRUE(WaitUntil([&] { return EvaluateText(view, "String(window.__settled)") == "true"; }));
  }
  std::string Total() { return ElementText(view, "pct-total"); }
  // The button's label and the line under it.
  std::string Button() {
    return EvaluateText(view, "document.querySelector('#btn-patch .play-label').textContent + '|' +"
                    " document.querySelector('#btn-patch .play-sub').textContent");
  }
  bool Disabled(const char* id) {
    return Evaluate(view, QString("document.getElementById('%1').disabled").arg(id)).toBool();
  }

  std::shared_ptr<AnsweringClient> client;
  engine::BrowserPtr browser;
  QWebEngineView* view = nullptr;
  std::string calls;
};

// TOTAL is one figure for what the button says is under way (the install, then the update): the
// launcher's values restart with each phase, but a phase counting from 0 again never pulls the bar
// back; while a download runs the bar is its share of bytes, as SIZE says; it reaches 100 % only
// when the run ends, and starts afresh with the next run.
TEST_F(DefaultPage, TotalIsOneFigureForTheRunThatAgreesWithSize) {
  struct Step {
    std::function<void(DefaultPage&)> calls;
    const char* total;
  } steps[] = {
      {[](DefaultPage& p) { p.Call("setPatchButtonState", {2}); p.Call("setDownloadProgress", {3}); }, "3%"},
      // The install: its status, then its download.
      {[](DefaultPage& p) { p.Call("setPatchButtonState", {1}); p.Call("setDownloadProgress", {15}); }, "15%"},
      {[](DefaultPage& p) {
         p.Call("setDownloadFileSizeFull", {"200.00MB"});
         p.Call("setDownloadFileSizeNow", {"0.00 B"});
         p.Call("setDownloadProgress", {100});  // the last of five pack files started: a phase's own scale
       }, "0%"},
      {[](DefaultPage& p) { p.Call("setDownloadFileSizeNow", {"52.00 MB"}); }, "26%"},
      {[](DefaultPage& p) { p.Call("setDownloadProgress", {1}); }, "26%"},
      {[](DefaultPage& p) { p.Call("setDownloadFileSizeNow", {"150.00 MB"}); }, "75%"},
      {[](DefaultPage& p) { p.Call("setDownloadFileSizeNow", {"200.00 MB"}); p.Call("setDownloadProgress", {7}); }, "75%"},
      // The install is done and the update begins: its check, its download, its apply phase.
      {[](DefaultPage& p) {
         p.Call("setDownloadProgress", {0});
         p.Call("setPatchButtonState", {2});
         p.Call("setDownloadProgress", {12});
       }, "12%"},
      {[](DefaultPage& p) { p.Call("setDownloadFileSizeFull", {"16.00MB"}); p.Call("setDownloadFileSizeNow", {"0.00 B"}); }, "0%"},
      {[](DefaultPage& p) { p.Call("setDownloadFileSizeNow", {"8.00 MB"}); p.Call("setDownloadProgress", {1}); }, "50%"},
      {[](DefaultPage& p) { p.Call("setDownloadFileSizeNow", {"16.00 MB"}); p.Call("setDownloadProgress", {3}); }, "50%"},
      {[](DefaultPage& p) { p.Call("setDownloadProgress", {90}); }, "90%"},
      {[](DefaultPage& p) { p.Call("setDownloadProgress", {100}); p.Call("setDownloadProgress", {0}); }, "99%"},
      {[](DefaultPage& p) { p.Call("setDownloadProgress", {100}); p.Call("setPatchButtonState", {0}); }, "100%"},
      // The next run starts from nothing.
      {[](DefaultPage& p) { p.Call("setPatchButtonState", {2}); p.Call("setDownloadProgress", {1}); }, "1%"},
  };
  int at = 0;
  for (const Step& step : steps) {
    step.calls(*this);
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(Total(), step.total) << "step " << at << " after " << calls;
    EXPECT_EQ(EvaluateText(view, "document.getElementById('bar-total').style.width"), std::string(step.total)) << at;
    if (at == 3) Shot(view, "default-page-2-total-agrees-with-size.png");
    ++at;
  }
}

// The speed shows a rate only while bytes move; phase names sent in its place get their own place.
TEST_F(DefaultPage, TheSpeedShowsOnlyARateAndPhasesHaveTheirOwnPlace) {
  Call("setPatchButtonState", {2});
  struct Case {
    const char* sent;
    const char* speed;
    const char* phase;  // empty: no phase shown
  } cases[] = {
      {"0.00KB/s", "\xE2\x80\x93", ""},  // a download starts: nothing has moved yet
      {"2.00MB/s", "2.00MB/s", ""},
      {"Check Files", "\xE2\x80\x93", "Check Files"},
      {"512.00KB/s", "512.00KB/s", ""},
      {"Apply Files", "\xE2\x80\x93", "Apply Files"},
      {"0.00KB/s", "\xE2\x80\x93", "Apply Files"},
  };
  for (const Case& c : cases) {
    Call("setDownloadSpeed", {c.sent});
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(ElementText(view, "speed"), c.speed) << c.sent;
    const bool shown = !Evaluate(view, "document.getElementById('phase').classList.contains('hidden')").toBool();
    EXPECT_EQ(shown ? ElementText(view, "phase") : std::string(), c.phase) << c.sent;
    if (std::string(c.sent) == "Apply Files") Shot(view, "default-page-3-speed-and-phase.png");
  }
}

// The version the launcher sends is the launcher's, and the footer says so.
TEST_F(DefaultPage, TheVersionIsLabelledAsTheLaunchersVersion) {
  Call("setVersion", {"1.1.1"});
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(EvaluateText(view, "document.getElementById('version').parentNode.textContent"), "Launcher version1.1.1");
  Shot(view, "default-page-4-launcher-version.png");
}

// The footer and the server menu name the same server.
TEST_F(DefaultPage, TheFooterAndTheMenuNameTheSameServer) {
  struct Case {
    std::initializer_list<client::PageArg> args;
    const char* name;
  } cases[] = {
      {{}, "Default"},  // no "region" file: the launcher's default server
      {{"EU"}, "Europe"},
      {{"NA"}, "North America"},
      {{"NORMAL"}, "NORMAL"},  // a server the menu does not list
      {{""}, "Default"},
  };
  for (const Case& c : cases) {
    Call("GetSelectServer", c.args);
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(ElementText(view, "server-name"), c.name);
    EXPECT_EQ(ShownOption(view, "server-select"), c.name);
  }
  Call("GetSelectServer");
  EvaluateText(view, "document.getElementById('btn-settings').click()");
  Shot(view, "default-page-6-server-names.png");
}

// While the game runs, pressing the button leaves it as the launcher reports it: "Patch" is
// answered with the idle state, and the page shows that the game is running instead of a PLAY
// that does nothing. A run the launcher starts shows as a run.
TEST_F(DefaultPage, TheButtonKeepsTheStateTheLauncherReports) {
  bool game_running = true;
  client->handler.react = [&](const std::string& request) {
    if (request == "ClientCheck") client::SendPageCall(browser, "alreadyRun", {game_running ? 1 : 0});
    if (request == "Patch") client::SendPageCall(browser, "setPatchButtonState", {game_running ? 0 : 2});
  };
  Call("alreadyRun", {1});
  ASSERT_NO_FATAL_FAILURE(Settle());
  client->handler.requests.clear();
  EvaluateText(view, "document.getElementById('btn-patch').click()");
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("Patch"); }));
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(Button(), "PLAY|The game is already running");
  EXPECT_TRUE(Disabled("btn-patch"));
  Shot(view, "default-page-7-button-while-the-game-runs.png");

  // The game has ended: the launcher starts a run when asked.
  game_running = false;
  Call("alreadyRun", {0});
  Call("setPatchButtonState", {-2});
  ASSERT_NO_FATAL_FAILURE(Settle());
  client->handler.requests.clear();
  EvaluateText(view, "document.getElementById('btn-patch').click()");
  ASSERT_TRUE(WaitUntil([&] { return Button() == "UPDATING|Please wait"; }));
  EXPECT_TRUE(Disabled("btn-patch"));
}

// After a failed run the button offers the retry, and the failure and its cause stay whole.
TEST_F(DefaultPage, AFailedRunOffersTheRetryAndKeepsItsCauseReadable) {
  const std::string failure = "Cannot download the update file 103.QZP";
  const std::string cause =
      "The patch server answered 404 Not Found for http://127.0.0.1:41234/slow/65536/patch/103.QZP after "
      "three attempts; the folder stays at version 102 (see update.log in the game folder)";
  Call("setPatchButtonState", {2});
  Call("setDownloadProgress", {40});
  Call("setMessageText", {failure});
  Call("setMessageText2", {cause, 0});
  Call("setPatchButtonState", {-2});
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(Button(), "RETRY|The last update failed");
  EXPECT_FALSE(Disabled("btn-patch"));
  for (const char* id : {"message-text", "message-text2"}) {
    // Whole: nothing cut off at the side, and the box is at least as tall as its text.
    const std::string fits =
        EvaluateText(view, std::string("(function (e) { return String(e.scrollWidth <= e.clientWidth && "
                                       "e.scrollHeight <= e.clientHeight + 1); })(document.getElementById('") +
                               id + "'))");
    EXPECT_EQ(fits, "true") << id;
  }
  EXPECT_EQ(ElementText(view, "message-text"), failure);
  EXPECT_EQ(ElementText(view, "message-text2"), cause);
  EXPECT_EQ(Total(), "40%");
  Shot(view, "default-page-9-failed-run.png");

  // The retry asks the launcher; the page keeps the texts until the launcher sends the next run's.
  client->handler.requests.clear();
  EvaluateText(view, "document.getElementById('btn-patch').click()");
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("Patch"); }));
  EXPECT_EQ(ElementText(view, "message-text2"), cause);
  Call("setPatchButtonState", {2});
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(Button(), "UPDATING|Please wait");
  EXPECT_EQ(Total(), "0%");
}

// A failed run leaves all of its figures as they were when it failed: the failure's status comes
// with the launcher's 0, which pulls neither TOTAL nor anything else back; the next run starts them
// all afresh.
TEST_F(DefaultPage, AFailedRunKeepsAllOfItsFigures) {
  const auto figures = [&] {
    return Total() + " | " + ElementText(view, "size-now") + " / " + ElementText(view, "size-full") + " | " +
           ElementText(view, "pct-file");
  };
  Call("setPatchButtonState", {2});
  Call("setDownloadProgress", {1});
  Call("setDownloadFileSizeFull", {"200.00MB"});
  Call("setDownloadFileSizeNow", {"96.00 MB"});
  Call("setFileDownloadProgress", {37});
  ASSERT_NO_FATAL_FAILURE(Settle());
  ASSERT_EQ(figures(), "48% | 96.00 MB / 200.00MB | 37%");
  // The failure as the window shows it: the status text at 0, then the failed state.
  Call("setDownloadProgress", {0});
  Call("setMessageText", {"Cannot download an update"});
  Call("setDownloadSpeed", {"0.00KB/s"});
  Call("setPatchTime", {"0:00"});
  Call("setPatchButtonState", {-2});
  Call("setMessageText2", {"http://127.0.0.1:8080/patch/103.QZP: HTTP status 404", -2});
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(figures(), "48% | 96.00 MB / 200.00MB | 37%") << calls;
  EXPECT_EQ(EvaluateText(view, "document.getElementById('bar-total').style.width"), "48%");
  Shot(view, "default-page-9-failed-run-keeps-its-figures.png");
  // A late value changes none of them.
  Call("setDownloadProgress", {0});
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(figures(), "48% | 96.00 MB / 200.00MB | 37%") << calls;
  // Nor does a "Patch" refused meanwhile (the game runs), which changes only the button.
  Call("setPatchButtonState", {0});
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(figures(), "48% | 96.00 MB / 200.00MB | 37%") << calls;
  // The next run, as the launcher starts it: every figure afresh.
  Call("setDownloadFileSizeFull", {"0.00KB"});
  Call("setDownloadFileSizeNow", {"0.00 B"});
  Call("setFileDownloadProgress", {0});
  Call("setPatchButtonState", {2});
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(figures(), "0% | 0.00 B / 0.00KB | 0%") << calls;
}

// ---- the page in the launcher's own window ------------------------------------------------------

struct DefaultPageInLauncher : qttest::LauncherWindowFixture {
  void Open(const wchar_t* country, const char* resource_ini = nullptr) {
    UseSettings(country, L"STONEMARROW", "[CONFIG]\nTITLE=STONEMARROW\nLANGUAGE=EN\n",
                "version = 0\nadaptor = 0\nwindowed = 1\nwidth = 1920\nheight = 1080\n", "Stone Marrow",
                resource_ini);
    ASSERT_NO_FATAL_FAILURE(StartShell());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(WaitUntil([&] { return ElementText(view, "message-text") == "Ready to check for updates"; }));
    WaitUntil([] { return false; }, 300);  // the follow-up requests (server, language)
  }
  void TearDown() override {
    // A window the test left open (an option window) goes first.
    for (const auto& w : Manager()->GetWindows()) {
      if (w != window) w->Close(true);
    }
    WaitUntil([] { return false; }, 100);
    LauncherWindowFixture::TearDown();
    while (QZPatcherMessageQueue::getInstance().pop(1) != 0) {
    }
  }
  void Choose(const char* select_id, const char* value) {
    EvaluateText(view, std::string("(function (s) { s.value = '") + value +
                           "'; s.dispatchEvent(new Event('change')); })(document.getElementById('" + select_id + "'))");
  }
  // The window the manager holds besides the launcher's own (the manager keeps no order).
  client::RootWindowPtr OtherWindow() {
    for (const auto& w : Manager()->GetWindows()) {
      if (w != window) return w;
    }
    return nullptr;
  }
  // Opens the option window from the page's menu and waits until it shows the options. The page
  // learns that a closed option window is closed only once the engine has told its renderer; a
  // press before that brings the closing window forward, so the press is repeated a few times.
  void OpenOptionWindow(QWebEngineView*& options_view) {
    bool opened = false;
    for (int press = 0; press < 5 && !opened; ++press) {
      PressMenu("options");
      opened = WaitUntil([&] { return Manager()->GetWindows().size() == 2; }, 2000);
    }
    ASSERT_TRUE(opened) << "no option window";
    const auto popup = OtherWindow();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(WaitUntil([&] { return popup->GetBrowser() != nullptr; }));
    options_view = g_engine->GetView(popup->GetBrowser());
    ASSERT_NE(options_view, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      return Evaluate(options_view, "document.querySelectorAll('#options-list [data-key]').length").toInt() >= 6;
    })) << "the option window shows no options: " << ElementText(options_view, "options-list");
  }
  void PressMenu(const char* action) {
    EvaluateText(view, std::string("document.getElementById('btn-settings').click();"
                         "document.querySelector('[data-action=") + action + "]').click()");
  }
};

// In the launcher's window, SIZE moves while a file downloads, as the downloader reports it (a
// transfer report, then its run figure), and TOTAL, the share of SIZE, moves with it.
TEST_F(DefaultPageInLauncher, SizeAndTotalMoveWhileAFileDownloads) {
  auto& queue = QZPatcherMessageQueue::getInstance();
  while (queue.pop(0) != 0) {
  }
  ASSERT_NO_FATAL_FAILURE(Open(L"NA"));
  constexpr std::uint64_t kMiB = 1024 * 1024;
  QZPatcherMessage record;
  record.bytesTotal = 4 * kMiB;
  record.count = 2;
  record.index = 1;
  queue.push(0, ePatcherMessage_InstallDownloadBegin, nullptr);
  queue.push(0, ePatcherMessage_TotalSize, &record);
  queue.push(0, ePatcherMessage_FileBegin, &record);
  const auto transfer = [&](std::uint64_t done) {
    QZPatcherMessage report;
    report.name = L"Qzz/QZD00001.QZZ";
    report.transferDone = done;
    report.transferTotal = 3 * kMiB;
    queue.push(0, ePatcherMessage_TransferProgress, &report);
    QZPatcherMessage run;
    run.bytesDone = done;
    run.startTick = 1;
    queue.push(0, ePatcherMessage_DownloadTime, &run);
  };
  const auto shown = [&] {
    return ElementText(view, "size-now") + " / " + ElementText(view, "size-full") + " " +
           ElementText(view, "pct-total");
  };
  transfer(1 * kMiB);
  EXPECT_TRUE(WaitUntil([&] { return shown() == "1.00 MB / 4.00MB 25%"; })) << shown();
  Shot(view, "default-page-2-size-moves-while-a-file-downloads.png");
  transfer(2 * kMiB);
  EXPECT_TRUE(WaitUntil([&] { return shown() == "2.00 MB / 4.00MB 50%"; })) << shown();
  while (queue.pop(0) != 0) {
  }
}

// "Game options" opens an option window made by the launcher; it receives the option document,
// shows the real options, saves the choice and closes. The page may open no other local file.
TEST_F(DefaultPageInLauncher, GameOptionsOpenTheOptionWindowThatShowsAndSavesTheOptions) {
  ASSERT_NO_FATAL_FAILURE(Open(L"NA"));
  QWebEngineView* options_view = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenOptionWindow(options_view));
  EXPECT_EQ(EvaluateText(options_view, "document.querySelector('[data-key=windowMode]').value"), "1");
  Shot(options_view, "default-page-1-option-window.png");

  EvaluateText(options_view, "document.querySelector('[data-key=windowMode]').value = '2';"
                   "document.getElementById('options-save').click()");
  ASSERT_TRUE(WaitUntil([&] { return Manager()->GetWindows().size() == 1; })) << "the option window stayed open";
  EXPECT_EQ(options->getValues().windowed, 2);
  const std::string file = qztest::readFile(sandbox->gameFile("Stone Marrow"));
  EXPECT_NE(file.find("windowed = 2\n"), std::string::npos) << file;

  // Any other local file stays closed, also one beside the page or named like it.
  const std::string page = qttest::PageUrl();
  for (const std::string& url : {std::string("file:///etc/hostname"), page + ".evil#options",
                                 page.substr(0, page.rfind('/')) + "/launcher.css"}) {
    EvaluateText(view, "window.open('" + url + "', 'other', 'width=300,height=200')");
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(Manager()->GetWindows().size(), 1u) << url;
  }
}

// Cancel closes the option window and leaves the options as they were.
TEST_F(DefaultPageInLauncher, CancelClosesTheOptionWindowAndKeepsTheOptions) {
  ASSERT_NO_FATAL_FAILURE(Open(L"NA"));
  QWebEngineView* options_view = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenOptionWindow(options_view));
  EvaluateText(options_view, "document.querySelector('[data-key=windowMode]').value = '0';"
                   "document.getElementById('options-cancel').click()");
  ASSERT_TRUE(WaitUntil([&] { return Manager()->GetWindows().size() == 1; })) << "the option window stayed open";
  EXPECT_EQ(options->getValues().windowed, 1);
  EXPECT_EQ(qztest::readFile(sandbox->gameFile("Stone Marrow")).find("windowed = 0"), std::string::npos);
}

// The option window opens as often as the player asks for it: each one the launcher makes receives
// the option document, and saving from a later one works as from the first.
TEST_F(DefaultPageInLauncher, EveryOptionWindowOfTheLauncherWindowReceivesTheOptionsAndSaves) {
  ASSERT_NO_FATAL_FAILURE(Open(L"NA"));
  for (const char* value : {"0", "2", "1"}) {
    SCOPED_TRACE(std::string("saving windowMode ") + value);
    QWebEngineView* options_view = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOptionWindow(options_view));
    EvaluateText(options_view, std::string("document.querySelector('[data-key=windowMode]').value = '") + value + "';"
                     "document.getElementById('options-save').click()");
    ASSERT_TRUE(WaitUntil([&] { return Manager()->GetWindows().size() == 1; })) << "the option window stayed open";
    EXPECT_EQ(options->getValues().windowed, std::stoi(value));
    const std::string file = qztest::readFile(sandbox->gameFile("Stone Marrow"));
    EXPECT_NE(file.find(std::string("windowed = ") + value + "\n"), std::string::npos) << file;
  }
  // One closed by Cancel is followed by one that still works.
  QWebEngineView* options_view = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenOptionWindow(options_view));
  EvaluateText(options_view, "document.getElementById('options-cancel').click()");
  ASSERT_TRUE(WaitUntil([&] { return Manager()->GetWindows().size() == 1; })) << "the option window stayed open";
  ASSERT_NO_FATAL_FAILURE(OpenOptionWindow(options_view));
  EXPECT_EQ(EvaluateText(options_view, "document.querySelector('[data-key=windowMode]').value"), "1");
}

// Save without a change gives back every option as it came. An option the launcher offers no
// choices for (the client language, for a country without a list of languages) shows as it stands
// and keeps its value: nothing of the options changes, and the launcher's option file neither.
TEST_F(DefaultPageInLauncher, SavingWithoutAChangeKeepsEveryOption) {
  ASSERT_NO_FATAL_FAILURE(Open(L"KR"));
  const GameOption::Values before = options->getValues();
  ASSERT_EQ(before.launcherResourceType, 2);
  const std::string launcher_file = qztest::readFile(sandbox->launcherFile());
  ASSERT_NE(launcher_file.find("LauncherResourceType = 2\n"), std::string::npos) << launcher_file;
  QWebEngineView* options_view = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenOptionWindow(options_view));
  EXPECT_EQ(EvaluateText(options_view, "document.querySelector('[data-key=launcherResourceType]').tagName"), "SPAN");
  EXPECT_EQ(EvaluateText(options_view, "document.querySelector('[data-key=launcherResourceType]').textContent"),
            "English");
  Shot(options_view, "default-page-1-option-window-fixed-client-language.png");

  EvaluateText(options_view, "document.getElementById('options-save').click()");
  ASSERT_TRUE(WaitUntil([&] { return Manager()->GetWindows().size() == 1; })) << "the option window stayed open";
  const GameOption::Values after = options->getValues();
  EXPECT_EQ(after.launcherResourceType, 2);
  EXPECT_EQ(after.audioResourceType, before.audioResourceType);
  EXPECT_EQ(after.windowed, before.windowed);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  EXPECT_EQ(after.graphicOption, before.graphicOption);
  EXPECT_EQ(after.textureQuality, before.textureQuality);
  EXPECT_EQ(after.adaptor, before.adaptor);
  EXPECT_EQ(after.launcherRetain, before.launcherRetain);
  EXPECT_EQ(after.launcherMiniMode, before.launcherMiniMode);
  EXPECT_EQ(qztest::readFile(sandbox->launcherFile()), launcher_file);
}

// Started while the game runs, "Patch" leaves the button at PLAY, disabled, saying that the game
// runs; once the game has ended the launcher says so by itself and the button is back as it was
// before, without a restart.
TEST_F(DefaultPageInLauncher, TheButtonComesBackWhenTheGameEnds) {
  qztest::ScopedFakeProcessTable table;
  table->processes = {{4242, "Stonemarrow64.exe"}};
  ASSERT_NO_FATAL_FAILURE(Open(L"KR"));
  const auto button = [&] {
    return EvaluateText(view, "document.querySelector('#btn-patch .play-label').textContent + '|' +"
                              " document.querySelector('#btn-patch .play-sub').textContent +"
                              " (document.getElementById('btn-patch').disabled ? '|disabled' : '')");
  };
  EvaluateText(view, "document.getElementById('btn-patch').click()");
  ASSERT_TRUE(WaitUntil([&] { return button() == "PLAY|The game is already running|disabled"; })) << button();
  Shot(view, "default-page-7-button-while-the-game-runs-in-the-launcher.png");

  table->processes.clear();  // the game ends
  ASSERT_TRUE(WaitUntil([&] { return button() == "UPDATE|Check for updates"; })) << button();
  EXPECT_FALSE(client::RootWindowWin::GetPatchThreadState().patch_started) << "a run started by itself";
  Shot(view, "default-page-7-button-after-the-game-ended.png");
}

// A language the launcher cannot apply is said so and leaves the menu; one it applies is said to
// take effect at the next start.
TEST_F(DefaultPageInLauncher, ALanguageTheLauncherCannotApplyIsSaidSoAndLeavesTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Open(L"KR"));
  ASSERT_EQ(ShownOption(view, "language-select"), "English");
  Choose("language-select", "DE");
  ASSERT_TRUE(WaitUntil([&] { return ElementText(view, "toast").find("Deutsch") != std::string::npos; }))
      << "no word on the choice: " << ElementText(view, "toast");
  EXPECT_EQ(ElementText(view, "toast"), "Deutsch is not available for this game; the language stays English.");
  EXPECT_EQ(ShownOption(view, "language-select"), "English");
  EXPECT_EQ(EvaluateText(view, "String(document.querySelector('#language-select option[value=DE]'))"), "null");
  Shot(view, "default-page-5-language-refused.png");
}

TEST_F(DefaultPageInLauncher, ALanguageTheLauncherAppliesTakesEffectAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(Open(L"NA", "[SERVICE]\nRES = _EN_\n"));
  Choose("language-select", "DE");
  ASSERT_TRUE(WaitUntil([&] { return ElementText(view, "toast").find("Deutsch") != std::string::npos; }))
      << "no word on the choice: " << ElementText(view, "toast");
  EXPECT_EQ(ElementText(view, "toast"), "Deutsch is chosen; the launcher uses it from its next start.");
  EXPECT_EQ(ShownOption(view, "language-select"), "Deutsch");
  EXPECT_NE(qztest::readFile(sandbox->resourceIni()).find("_DE_"), std::string::npos);
  Shot(view, "default-page-5-language-next-start.png");
}

// "Send error report" says that the report was asked for and where it goes.
TEST_F(DefaultPageInLauncher, TheErrorReportSaysWhereTheReportGoes) {
  ASSERT_NO_FATAL_FAILURE(Open(L"KR"));
  EvaluateText(view, "window.__toasts = []; new MutationObserver(function () {"
           " window.__toasts.push(document.getElementById('toast').textContent); })"
           ".observe(document.getElementById('toast'), {childList: true, characterData: true, subtree: true})");
  PressMenu("report");
  ASSERT_TRUE(WaitUntil([&] { return ElementText(view, "toast").find("ErrorReport_") != std::string::npos; }))
      << "no word on the report: " << ElementText(view, "toast");
  EXPECT_EQ(ElementText(view, "toast"),
            "Error report requested: the launcher's reporter saves its logs as "
            "ErrorReport_<date>_<time>.tar.gz in the game folder.");
  EXPECT_EQ(EvaluateText(view, "window.__toasts.join('|')").find("Choose a server"), std::string::npos)
      << EvaluateText(view, "window.__toasts.join('|')");
  Shot(view, "default-page-8-error-report.png");
}

}  // namespace
