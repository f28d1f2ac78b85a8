// The default launcher page on the real engine: it loads from a file URL, asks "Ready" through
// cefQuery, takes page calls made from a worker thread through the UI thread, and refuses to answer
// pages of another origin. A screenshot is saved to <build>/test-artifacts/launcher-page.png.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/qt/QtBrowser.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"

namespace {

using qttest::Evaluate;
using qttest::g_engine;
using qttest::PageUrl;
using qttest::WaitUntil;

// Records every request it sees, answers only "Ready" with a success carrying "Ready", and returns
// false for anything else so that request goes unanswered.
class PageHandler : public engine::QueryHandler {
 public:
  bool OnQuery(engine::BrowserPtr, engine::FramePtr, std::int64_t, const std::string& request, bool,
               engine::QueryCallbackPtr callback) override {
    // Recorded before the check, so requests the page asks but nobody answers ("ClientCheck",
    // "RequestLanguage") still show in `requests` and the tests can wait for them.
    requests.push_back(request);
    if (request != "Ready") return false;
    callback->Success("Ready");
    return true;
  }
  std::vector<std::string> requests;
  bool Saw(const std::string& request) const {
    return std::find(requests.begin(), requests.end(), request) != requests.end();
  }
};

class PageClient : public engine::Client {
 public:
  PageClient() {
    // Only pages from file URLs get answers; QueriesFromAForeignOriginFail depends on an https
    // page falling outside this list.
    router.SetAllowedOrigins({"file:///"});
    router.AddHandler(&handler, false);
  }
  engine::QueryRouter* GetQueryRouter() override { return &router; }
  // Every message is recorded and claimed as handled; EditableFocusReachesTheBrowserSide and
  // CallsWithoutTheChannelTokenAreDropped read `messages`.
  bool OnProcessMessageReceived(engine::BrowserPtr, engine::ProcessId,
                                const engine::ProcessMessage& message) override {
    messages.push_back(message.name);
    return true;
  }
  // Keeps only the latest report, while `region_reports` counts how many arrived.
  void OnDraggableRegionsChanged(engine::BrowserPtr,
                                 const std::vector<engine::DraggableRegion>& changed) override {
    regions = changed;
    ++region_reports;
  }
  void OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool, bool) override {
    if (!is_loading) ++loads_done;
  }
  engine::QueryRouter router;
  PageHandler handler;
  std::vector<std::string> messages;
  std::vector<engine::DraggableRegion> regions;
  int region_reports = 0;
  int loads_done = 0;
};

struct LauncherPage : ::testing::Test {
  void SetUp() override {
    client = std::make_shared<PageClient>();
    engine::WindowInfo info;
    // Frameless at 1450 by 800: the screenshot width check and the 1450-wide title bar region
    // below follow from these bounds.
    info.frameless = true;
    info.bounds = {0, 0, 1450, 800};
    browser = g_engine->CreateBrowser(info, client, PageUrl(), {}, nullptr);
    ASSERT_TRUE(browser);
    view = g_engine->GetView(browser);
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    if (browser) browser->CloseBrowser(true);
    // A predicate that never holds turns WaitUntil into a plain 50 ms wait after the forced close,
    // before the next test starts.
    WaitUntil([] { return false; }, 50);
  }
  std::shared_ptr<PageClient> client;
  engine::BrowserPtr browser;
  QWebEngineView* view = nullptr;
};

TEST_F(LauncherPage, LoadsFromAFileUrlAndGetsReadyAnswered) {
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("Ready"); })) << "no Ready request";
  // The page acts on the answer: it says so and asks its follow-up requests.
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("ClientCheck"); }));
  EXPECT_EQ(Evaluate(view, "LauncherPage.state.message").toString().toStdString(),
            "Ready to check for updates");
  // Every page function the launcher calls is defined.
  const char* functions[] = {
      "setDownloadProgress", "setFileDownloadProgress", "setPatchButtonState",
      "setDownloadFileSizeFull", "setDownloadFileSizeNow", "setDownloadSpeed", "setPatchTime",
      "setMessageText", "setMessageText2", "setVersion", "setMacAddr", "setLauncherDisplayMode",
      "setCapsLock", "alreadyRun", "GetSelectServer", "reqSelectServer", "getAutoPlay",
      "bindOption", "getLanguage", "getResetUserCache", "setLauncherKey", "setHardware",
      "setSteam", "setSteamGuarde", "googleOAuthBack", "snsOAuthBack", "twitterOAuthBack",
      "setSnsLoginPort"};
  for (const char* name : functions) {
    EXPECT_EQ(Evaluate(view, QString("typeof window.%1").arg(name)).toString().toStdString(), "function")
        << name;
  }
}

TEST_F(LauncherPage, PageCallsFromAWorkerThreadArriveThroughTheUiThread) {
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("Ready"); }));
  // Quotes, backslashes, a newline and a multi-byte UTF-8 character: the page must get the text
  // back byte for byte through the page call.
  const std::string tricky = "Patch 'C:\\Games\\Stone' \"x\"\nline two \xE2\x80\xA8 end";
  std::thread worker([&] {
    // An ASSERT inside the thread only leaves this lambda; the test itself carries on to join.
    ASSERT_FALSE(g_engine->CurrentlyOnUiThread());
    engine::BrowserPtr target = browser;
    // `target` and `tricky` are copied into the task, because it may run after this worker and its
    // captures are gone.
    g_engine->PostUiTask([target, tricky] {
      client::SendPageCall(target, "setDownloadProgress", {42});
      client::SendPageCall(target, "setFileDownloadProgress", {67});
      client::SendPageCall(target, "setPatchButtonState", {2});
      client::SendPageCall(target, "setDownloadFileSizeFull", {"1.37GB"});
      client::SendPageCall(target, "setDownloadFileSizeNow", {"602.11 MB"});
      client::SendPageCall(target, "setDownloadSpeed", {"8.42MB/s"});
      client::SendPageCall(target, "setPatchTime", {"1:34"});
      client::SendPageCall(target, "setVersion", {"7.2.0.1184"});
      client::SendPageCall(target, "setMessageText2", {tricky, 3});
      client::SendPageCall(target, "setMessageText", {"Downloading patch 1184 [Data/terrain.qzz]"});
    });
  });
  // After the join the calls are only posted; the waits below are what see them reach the page.
  worker.join();
  // Checks the first call's progress and the last call's message, so the calls in between have had
  // their turn as well.
  ASSERT_TRUE(WaitUntil([&] {
    return Evaluate(view, "LauncherPage.state.progress").toInt() == 42 &&
           Evaluate(view, "LauncherPage.state.message").toString().startsWith("Downloading");
  }));
  EXPECT_EQ(Evaluate(view, "document.getElementById('pct-total').textContent").toString().toStdString(), "42%");
  EXPECT_EQ(Evaluate(view, "LauncherPage.state.message2").toString().toStdString(), tricky);
  EXPECT_EQ(Evaluate(view, "LauncherPage.state.buttonState").toInt(), 2);

  // Let the bar's transition finish, then keep the picture as a test artifact.
  WaitUntil([] { return false; }, 800);
  const QImage shot = view->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(qttest::SaveArtifact(shot, "launcher-page.png"));
  EXPECT_EQ(shot.width(), 1450);
  // A real page, not a blank surface: the dark background and the lit progress bar both show.
  std::set<QRgb> colours;
  // A coarse grid of samples: at 1450 by 800 that is 35 rows by 50 columns, 1750 pixels, of which
  // more than 20 must differ for the page to count as drawn.
  for (int y = 0; y < shot.height(); y += 23) {
    for (int x = 0; x < shot.width(); x += 29) colours.insert(shot.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u);
}

TEST_F(LauncherPage, QueriesFromAForeignOriginFail) {
  // The page's own follow-up requests come first, so that only the foreign page's can follow.
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("RequestLanguage"); }));
  // Baseline count: anything the foreign page got through would raise it.
  const size_t seen = client->handler.requests.size();
  // Replaces the page in the same browser with one whose origin is not in the router's allowed
  // list.
  view->page()->setHtml(
      "<html><body><script>window.result = null;"
      "cefQuery({request: 'Ready', onSuccess: function () { window.result = 'answered'; },"
      " onFailure: function (code, text) { window.result = code; }});</script></body></html>",
      QUrl("https://foreign.example/"));
  ASSERT_TRUE(WaitUntil([&] { return !Evaluate(view, "window.result").isNull(); }));
  // The refusal arrives as failure code -1 in the page's onFailure.
  EXPECT_EQ(Evaluate(view, "window.result").toInt(), -1);
  EXPECT_EQ(client->handler.requests.size(), seen);  // never reached the handler
}

TEST_F(LauncherPage, CallsWithoutTheChannelTokenAreDropped) {
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("RequestLanguage"); }));
  const size_t seen = client->handler.requests.size();
  // A script that talks to the bridge directly, as a frame without the injected script would.
  Evaluate(view, "window.rawDone = false;"
                 "new QWebChannel(qt.webChannelTransport, function (ch) {"
                 "  ch.objects.qzQueryBridge.query('not-the-token', 9001, 'Patch', false);"
                 "  ch.objects.qzQueryBridge.focusChanged('', true);"
                 "  window.rawDone = true; }); true");
  ASSERT_TRUE(WaitUntil([&] { return Evaluate(view, "window.rawDone").toBool(); }, 5000));
  // Without this pause an accepted call could still be on its way when the counts are checked.
  WaitUntil([] { return false; }, 300);  // give a wrongly accepted call time to arrive
  EXPECT_EQ(client->handler.requests.size(), seen);
  EXPECT_TRUE(client->messages.empty());
}

TEST_F(LauncherPage, TheTitleBarIsADragRegionWithButtonsCutOut) {
  ASSERT_TRUE(WaitUntil([&] { return !client->regions.empty(); })) << "no draggable regions";
  const auto& first = client->regions.front();
  EXPECT_TRUE(first.draggable);
  // The first region spans the full window width and the top 56 pixels.
  EXPECT_EQ(first.bounds, (engine::Rect{0, 0, 1450, 56}));
  auto* qt_browser = dynamic_cast<engine::QtBrowser*>(browser.get());
  ASSERT_NE(qt_browser, nullptr);
  EXPECT_TRUE(qt_browser->MovesByDragRegions());
  // Points are in window coordinates: the first lies in the bar, the next two on cut-out controls,
  // the last below the bar.
  EXPECT_TRUE(qt_browser->IsInDragRegion(800, 20));     // empty title bar
  EXPECT_FALSE(qt_browser->IsInDragRegion(1418, 27));   // close button
  EXPECT_FALSE(qt_browser->IsInDragRegion(300, 27));    // navigation links
  EXPECT_FALSE(qt_browser->IsInDragRegion(800, 300));   // page content
}

TEST_F(LauncherPage, EditableFocusReachesTheBrowserSide) {
  ASSERT_TRUE(WaitUntil([&] { return client->handler.Saw("Ready"); }));
  Evaluate(view, "var field = document.createElement('input'); field.type = 'text';"
                 "document.body.appendChild(field); field.focus(); true");
  // Focusing an editable field makes the renderer side send a message to the browser side.
  EXPECT_TRUE(WaitUntil([&] { return !client->messages.empty(); }, 5000));
  // Guards the index so a missing message fails only the expectation above instead of reading past
  // the end.
  if (!client->messages.empty()) {
    EXPECT_EQ(client->messages[0], "ClientRenderer.FocusedNodeChanged");
  }
}

// The worker posts 50 tasks, then one delayed by 60 ms, and quits the loop at 150 ms, so all 51
// tasks have run by then.
TEST(QtEngineLoop, RunsPostedTasksInOrderAndQuitsFromAnotherThread) {
  std::vector<int> order;
  int ticks = 0;
  // A 10 ms timer over roughly 150 ms of loop gives well over the 3 ticks required below.
  const int timer = g_engine->StartUiTimer(10, [&] { ++ticks; });
  ASSERT_NE(timer, 0);
  // Written on the UI thread once the loop returns, read by the worker, hence atomic.
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) g_engine->PostUiTask([&order, i] { order.push_back(i); });
    g_engine->PostDelayedUiTask([&] { order.push_back(1000); }, 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    g_engine->QuitMessageLoop();
    // Polls for up to 1000 times 10 ms, 10 seconds, before quitting a second time.
    for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished) g_engine->QuitMessageLoop();  // watchdog: never hang the suite
  });
  g_engine->RunMessageLoop();
  finished = true;
  worker.join();
  g_engine->StopUiTimer(timer);
  // 50 immediate tasks plus the delayed one; the delayed one must come last.
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(order.back(), 1000);
  EXPECT_GT(ticks, 3);
  // RunMessageLoop returns on the thread that ran it, which stays the UI thread.
  EXPECT_TRUE(g_engine->CurrentlyOnUiThread());
}

// Chromium starts once per process: a second start after a shut-down is refused, never a
// crash on the dead engine (each engine test runs in a process of its own for this reason).
TEST(QtEngineLoop, DoesNotStartAgainAfterAShutDown) {
  ASSERT_TRUE(g_engine->Initialize({}, {}, nullptr));
  g_engine->Shutdown();
  // The engine must refuse to start a second time after Shutdown.
  EXPECT_FALSE(g_engine->Initialize({}, {}, nullptr));
}

}  // namespace
