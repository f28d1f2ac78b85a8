// The engine's desktop-facing rules on the real engine, on the private X server: PDF documents in
// a frame show in the viewer only where the request context's plug-in rule allows them (the
// others show the plug-in placeholder; screenshots pdf-allowed.png and pdf-refused.png in
// <build>/test-artifacts); a download the client
// wants asked about opens the desktop's save dialog; cursor changes are dropped for a browser that
// disables them; "spotify:" links reach their desktop handler through the launcher's client while
// other schemes do not; the renderer side's load handler gets the load events; system keys carry
// their flag into the page's key events; every script performance test but the constant ones
// takes measurable time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/client_handler_std.h"
#include "QZLauncherCEF/cefclient/browser/request_context_handler.h"
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/cefclient/renderer/perf_tests.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "QZLauncherCEF/engine/OsrHost.h"
#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/osr_qt/OsrTestSupport.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qttest::Evaluate;
using qttest::g_engine;
using qttest::WaitUntil;
using Strings = std::vector<std::string>;

// A client that counts finished loads and, as an off-screen client, keeps its frames and cursors.
class PageClient : public engine::Client, public engine::RenderHandler {
 public:
  PageClient() { router.SetAllowedOrigins({"file:///"}); }
  engine::QueryRouter* GetQueryRouter() override { return &router; }
  engine::RenderHandler* GetRenderHandler() override { return this; }
  void OnAfterCreated(engine::BrowserPtr b) override { browser = b; }
  void OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool, bool) override {
    if (!is_loading) ++loads;
  }
  void OnBeforeDownload(engine::BrowserPtr, const engine::DownloadItem&, const std::string& suggested_name,
                        DownloadProceed proceed) override {
    suggested.push_back(suggested_name);
    if (answer_later) {
      kept_answer = std::move(proceed);
      return;
    }
    proceed(download_path, show_dialog);
  }
  void OnLoadError(engine::BrowserPtr, engine::FramePtr, int error_code, const std::string&,
                   const std::string&) override {
    load_errors.push_back(error_code);
  }
  bool GetViewRect(engine::BrowserPtr, engine::Rect& rect) override {
    rect = {0, 0, 320, 200};
    return true;
  }
  void OnPaint(engine::BrowserPtr, engine::PaintElementType, const std::vector<engine::Rect>&, const void*, int,
               int) override {
    ++frames;
  }
  void OnCursorChange(engine::BrowserPtr, engine::CursorType type) override { cursors.push_back(type); }
  bool OnPreKeyEvent(engine::BrowserPtr, const engine::KeyEvent& event, bool*) override {
    system_keys.push_back(event.is_system_key);
    return false;
  }

  engine::QueryRouter router;  // the performance functions come to the pages it allows
  engine::BrowserPtr browser;
  int loads = 0;
  int frames = 0;
  std::vector<engine::CursorType> cursors;
  std::string download_path;
  bool show_dialog = false;
  Strings suggested;
  bool answer_later = false;        // keep the download's answer instead of giving it
  DownloadProceed kept_answer;      // the answer kept
  std::vector<int> load_errors;     // the engine's error of each failed load
  std::vector<bool> system_keys;  // the flag of each key event the client was asked about
};

class EngineDesktop : public ::testing::Test {
 protected:
  void SetUp() override { OSR_REQUIRE_GL(); }
  void TearDown() override {
    if (client && client->browser) client->browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 50);
  }

  // Opens `html` (written into the temporary folder as page.html) and waits until it has loaded.
  void Open(const std::string& html, bool windowless = false, engine::RequestContextPtr context = nullptr,
            std::shared_ptr<PageClient> with = nullptr) {
    const fs::path page = dir.path() / "page.html";
    qztest::writeFile(page, html);
    client = with ? with : std::make_shared<PageClient>();
    engine::WindowInfo info;
    info.windowless = windowless;
    info.bounds = {0, 0, 640, 480};
    ASSERT_TRUE(g_engine->CreateBrowser(info, client, "file://" + page.string(), {}, std::move(context)));
    ASSERT_TRUE(client->browser);
    view = g_engine->GetView(client->browser);
    ASSERT_NE(view, nullptr);
    if (!windowless) {
      view->show();
      ASSERT_TRUE(WaitUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return client->loads > 0 && !client->browser->IsLoading(); }));
  }
  std::string Js(const QString& code) { return Evaluate(view, code).toString().toStdString(); }

  qztest::TempDir dir;
  std::shared_ptr<PageClient> client;
  QWebEngineView* view = nullptr;
};

// ---- the renderer side's load handler ------------------------------------------------------------

class RecordingLoadHandler : public engine::LoadHandler {
 public:
  void OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool, bool) override {
    events.push_back(is_loading ? "loading" : "idle");
  }
  void OnLoadStart(engine::BrowserPtr, engine::FramePtr frame) override {
    events.push_back(std::string("start") + (frame && frame->IsMain() ? " main" : ""));
  }
  void OnLoadEnd(engine::BrowserPtr, engine::FramePtr, int) override { events.push_back("end"); }
  void OnLoadError(engine::BrowserPtr, engine::FramePtr, int error_code, const std::string&,
                   const std::string& failed_url) override {
    events.push_back("error " + fs::path(failed_url).filename().string());
    error_codes.push_back(error_code);
  }
  Strings events;
  std::vector<int> error_codes;
};

class GivesLoadHandler : public client::ClientAppRenderer::Delegate {
 public:
  explicit GivesLoadHandler(std::shared_ptr<engine::LoadHandler> handler) : handler_(std::move(handler)) {}
  std::shared_ptr<engine::LoadHandler> GetLoadHandler(client::ClientAppRenderer&) override { return handler_; }

 private:
  std::shared_ptr<engine::LoadHandler> handler_;
};

TEST_F(EngineDesktop, TheRenderersLoadHandlerGetsTheLoadEvents) {
  auto first = std::make_shared<RecordingLoadHandler>();
  auto second = std::make_shared<RecordingLoadHandler>();
  client::ClientAppRenderer::DelegateSet delegates;
  client::ClientAppRenderer::CreateDelegates(delegates);  // the launcher's, which give none
  delegates.push_back(std::make_shared<GivesLoadHandler>(first));
  delegates.push_back(std::make_shared<GivesLoadHandler>(second));
  g_engine->SetRendererApp(std::make_shared<client::ClientAppRenderer>(delegates));
  struct Restore {
    ~Restore() { g_engine->SetRendererApp(std::make_shared<client::ClientAppRenderer>()); }
  } restore;

  Open("<!DOCTYPE html><html><body>loaded</body></html>");
  EXPECT_EQ(first->events, (Strings{"loading", "start main", "end", "idle"}));
  EXPECT_TRUE(second->events.empty()) << "only the first handler given is used";

  first->events.clear();
  const int loads = client->loads;
  client->browser->GetMainFrame()->LoadURL("file://" + (dir.path() / "missing.html").string());
  ASSERT_TRUE(WaitUntil([&] { return client->loads > loads && !first->events.empty() && first->events.back() == "idle"; }));
  EXPECT_EQ(first->events, (Strings{"loading", "start main", "error missing.html", "idle"}));
  // The failure carries the engine's own error, the one the client gets, not a generic one.
  ASSERT_EQ(client->load_errors.size(), 1u);
  EXPECT_NE(client->load_errors[0], -2);
  EXPECT_EQ(first->error_codes, client->load_errors);
}

// ---- system keys --------------------------------------------------------------------------------

TEST_F(EngineDesktop, SystemKeysReachThePageAsKeysButTypeNothing) {
  Open("<!DOCTYPE html><html><body><input id='i'><script>window.keys = [];"
       "document.addEventListener('keydown', function (e) { keys.push(e.key + (e.altKey ? '+alt' : '')); });"
       "document.getElementById('i').focus();</script></body></html>",
       true);
  engine::OsrHost* host = client->browser->GetOsrHost();
  ASSERT_NE(host, nullptr);
  host->SendFocusEvent(true);
  ASSERT_TRUE(WaitUntil([&] { return Js("document.activeElement.id") == "i"; }));
  // What the window makes of Alt+M (a menu mnemonic), then of a plain "b".
  const struct {
    engine::KeyEventType type;
    int code;
    char16_t character;
    bool system;
    std::uint32_t modifiers;
  } keys[] = {
      {engine::KeyEventType::kRawKeyDown, 'M', 0, true, engine::kEventFlagAltDown},
      {engine::KeyEventType::kChar, 'm', u'm', true, engine::kEventFlagAltDown},
      {engine::KeyEventType::kKeyUp, 'M', 0, true, engine::kEventFlagAltDown},
      {engine::KeyEventType::kRawKeyDown, 'B', 0, false, 0},
      {engine::KeyEventType::kChar, 'b', u'b', false, 0},
      {engine::KeyEventType::kKeyUp, 'B', 0, false, 0},
  };
  for (const auto& k : keys) {
    engine::KeyEvent event;
    event.type = k.type;
    event.windows_key_code = k.code;
    event.character = k.character;
    event.is_system_key = k.system;
    event.modifiers = k.modifiers;
    host->SendKeyEvent(event);
  }
  ASSERT_TRUE(WaitUntil([&] { return Js("document.getElementById('i').value") == "b"; }))
      << "typed: " << Js("document.getElementById('i').value");
  EXPECT_EQ(Js("keys.join()"), "m+alt,b");
}

TEST_F(EngineDesktop, TheUsersKeysCarryTheSystemKeyFlagToTheClient) {
  Open("<!DOCTYPE html><html><body><input id='i' autofocus></body></html>");
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  // Alt without Control and F10 are system keys; Control+Alt is AltGr typing.
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool system;
  } keys[] = {{Qt::Key_M, Qt::AltModifier, true},
              {Qt::Key_F10, Qt::NoModifier, true},
              {Qt::Key_M, Qt::NoModifier, false},
              {Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, false},
              {Qt::Key_M, Qt::ShiftModifier, false}};
  std::vector<bool> expected;
  for (const auto& k : keys) {
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
    QCoreApplication::sendEvent(target, &press);
    expected.push_back(k.system);
  }
  EXPECT_EQ(client->system_keys, expected);
}

// ---- downloads ------------------------------------------------------------------------------------

// What the save dialog showed and what the test answered.
struct DialogScript {
  bool accept = true;
  std::string choose;  // the file the user picks (empty: keep the proposed one)
  Strings shown;       // the file the dialog proposed, once per dialog
};

// Answers the next save dialogs as `script` says, from inside their own loops.
void AnswerSaveDialogs(DialogScript& script, QObject* owner) {
  auto* poll = new QTimer(owner);
  QObject::connect(poll, &QTimer::timeout, [&script] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    script.shown.push_back(dialog->selectedFiles().value(0).toStdString());
    if (!script.accept) {
      QMetaObject::invokeMethod(dialog, "reject");
      return;
    }
    if (!script.choose.empty()) dialog->selectFile(QString::fromStdString(script.choose));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll->start(20);
}

TEST_F(EngineDesktop, ADownloadTheClientWantsAskedAboutOpensTheSaveDialog) {
  auto downloads = std::make_shared<PageClient>();
  downloads->download_path = (dir.path() / "proposed.txt").string();
  Open("<!DOCTYPE html><html><body><a id='d' download='report.txt' href='data:text/plain,hello'>get</a>"
       "</body></html>",
       false, nullptr, downloads);
  QObject owner;
  DialogScript script;
  AnswerSaveDialogs(script, &owner);
  const fs::path chosen = dir.path() / "chosen.txt";

  // Asked: the dialog proposes the client's path; the user's choice is where the file goes.
  downloads->show_dialog = true;
  script.choose = chosen.string();
  Js("document.getElementById('d').click(); 1");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(chosen) && qztest::readFile(chosen) == "hello"; }))
      << "dialogs shown: " << script.shown.size();
  ASSERT_EQ(script.shown, (Strings{downloads->download_path}));
  EXPECT_EQ(downloads->suggested, (Strings{"report.txt"}));
  EXPECT_FALSE(fs::exists(downloads->download_path));

  // The user cancels: nothing is saved.
  script.accept = false;
  Js("document.getElementById('d').click(); 1");
  ASSERT_TRUE(WaitUntil([&] { return script.shown.size() == 2; }));
  WaitUntil([] { return false; }, 500);
  EXPECT_FALSE(fs::exists(downloads->download_path));

  // Not asked: saved where the client said, without a dialog.
  downloads->show_dialog = false;
  Js("document.getElementById('d').click(); 1");
  ASSERT_TRUE(WaitUntil([&] {
    return fs::exists(downloads->download_path) && qztest::readFile(downloads->download_path) == "hello";
  }));
  EXPECT_EQ(script.shown.size(), 2u);
}

// The client answers while it is asked: a download nobody accepted by then is dropped by the engine,
// and an answer that comes later is refused. It saves nothing and reaches nothing of the dropped
// download; the next download is answered as usual.
TEST_F(EngineDesktop, ADownloadAnswerThatComesLateIsRefused) {
  auto downloads = std::make_shared<PageClient>();
  const fs::path late = dir.path() / "late.txt";
  downloads->answer_later = true;
  Open("<!DOCTYPE html><html><body><a id='d' download='report.txt' href='data:text/plain,hello'>get</a>"
       "</body></html>",
       false, nullptr, downloads);
  Js("document.getElementById('d').click(); 1");
  ASSERT_TRUE(WaitUntil([&] { return downloads->kept_answer != nullptr; }));
  // The request's handling has ended (the test runs between events): the answer is late.
  downloads->kept_answer(late.string(), false);
  downloads->kept_answer(late.string(), false);

  downloads->answer_later = false;
  downloads->download_path = (dir.path() / "next.txt").string();
  Js("document.getElementById('d').click(); 1");
  ASSERT_TRUE(WaitUntil([&] {
    return fs::exists(downloads->download_path) && qztest::readFile(downloads->download_path) == "hello";
  }));
  EXPECT_EQ(downloads->suggested.size(), 2u);
  EXPECT_FALSE(fs::exists(late)) << "a late answer saved the download";
}

// ---- cursor changes ---------------------------------------------------------------------------------

TEST_F(EngineDesktop, CursorChangesAreDroppedWhenTheBrowserDisablesThem) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    Open("<!DOCTYPE html><html><body style='margin:0'><div style='width:320px;height:200px;cursor:pointer'>"
         "</div></body></html>",
         true);
    client->browser->SetMouseCursorChangeDisabled(disabled);
    engine::OsrHost* host = client->browser->GetOsrHost();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return client->frames > 0; }));
    const auto hand = [&] {
      return std::count(client->cursors.begin(), client->cursors.end(), engine::CursorType::kHand) > 0;
    };
    for (int step = 0; step < 20 && !hand(); ++step) {
      host->SendMouseMoveEvent({100 + step, 100, 0}, false);
      WaitUntil(hand, 150);
    }
    EXPECT_EQ(hand(), !disabled);
    client->browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 50);
  }
}

// Counts the times a window's cursor becomes `shape`, as the first of the application's event filters
// (the last installed) to see the change.
class CursorArrivals : public QObject {
 public:
  CursorArrivals(QWindow* window, Qt::CursorShape shape) : window_(window), shape_(shape) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~CursorArrivals() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::CursorChange && watched == window_ && window_->cursor().shape() == shape_) ++seen;
    return false;
  }
  int seen = 0;

 private:
  QWindow* window_;
  Qt::CursorShape shape_;
};

TEST_F(EngineDesktop, AWindowedBrowserKeepsItsCursorWhenItDisablesChanges) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    Open("<!DOCTYPE html><html><body style='margin:0'><div style='width:640px;height:480px;cursor:pointer'>"
         "</div></body></html>");
    client->browser->SetMouseCursorChangeDisabled(disabled);
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    // The page sets its cursor on the native window the view is in, where the engine puts the
    // view's own cursor back for a browser that disables changes, inside the same event. The test's
    // own filter of the application's events, installed after the engine's, sees each change of the
    // window's cursor first: once it has seen the page's cursor arrive, the window's cursor after
    // that event is the one it keeps.
    QWindow* window = view->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    CursorArrivals arrivals(window, Qt::PointingHandCursor);
    const auto page_cursor_arrived = [&] { return arrivals.seen > 0; };
    // The X pointer itself is over the page; the page takes moves once it has its first frame, so
    // one goes to it on every turn of a timer until its cursor has arrived.
    const QPoint at(100, 100);
    QCursor::setPos(view->mapToGlobal(at));
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] {
      QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(target, &move);
    });
    mover.start(50);
    ASSERT_TRUE(WaitUntil(page_cursor_arrived)) << "the page's cursor never reached the window";
    mover.stop();
    EXPECT_EQ(window->cursor().shape() == Qt::PointingHandCursor, !disabled) << "cursor shape " << window->cursor().shape();
    client->browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 50);
  }
}

// ---- links to other programs ------------------------------------------------------------------------

// What the launcher's client tells its browser window: only whether the page has loaded counts.
class LoadDelegate : public client::ClientHandler::Delegate {
 public:
  void OnBrowserCreated(engine::BrowserPtr) override {}
  void OnBrowserClosing(engine::BrowserPtr) override {}
  void OnBrowserClosed(engine::BrowserPtr) override {}
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string&) override {}
  void OnSetFullscreen(bool) override {}
  void OnSetLoadingState(bool is_loading, bool, bool) override {
    if (!is_loading) ++loads;
  }
  void OnSetDraggableRegions(const std::vector<engine::DraggableRegion>&) override {}
  int loads = 0;
};

// The launcher's own client on a page with a link to `url`: what the desktop handler of the link's
// scheme was given once the link was clicked.
std::string ClickLinkWithTheLaunchersClient(const fs::path& folder, const std::string& url) {
  client::MainMessageLoopStd loop;
  LoadDelegate delegate;
  const fs::path page = folder / "links.html";
  qztest::writeFile(page, "<!DOCTYPE html><html><body style='margin:0'><a href='" + url +
                              "' style='display:block;width:400px;height:300px'>open</a></body></html>");
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, "file://" + page.string());
  QTextBrowser desktop;  // stands in for the scheme's desktop handler: it records the URL it is given
  const QString scheme = QUrl(QString::fromStdString(url)).scheme();
  QDesktopServices::setUrlHandler(scheme, &desktop, "setSource");
  engine::WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  engine::BrowserPtr browser = g_engine->CreateBrowser(info, handler, "file://" + page.string(), {}, nullptr);
  QWebEngineView* view = g_engine->GetView(browser);
  view->show();
  EXPECT_TRUE(WaitUntil([&] { return delegate.loads > 0 && !browser->IsLoading(); }));
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  const QPointF at(100, 100);
  // Input is hit-tested against the page's first frame, which may come late: click until it lands.
  for (int attempt = 0; attempt < 10 && desktop.source().isEmpty(); ++attempt) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at.toPoint()), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at.toPoint()), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    WaitUntil([&] { return !desktop.source().isEmpty(); }, 400);
  }
  QDesktopServices::unsetUrlHandler(scheme);
  browser->CloseBrowser(true);
  WaitUntil([] { return false; }, 50);
  return desktop.source().toString().toStdString();
}

TEST_F(EngineDesktop, OnlySpotifyLinksReachTheirDesktopHandler) {
  EXPECT_EQ(ClickLinkWithTheLaunchersClient(dir.path(), "spotify:track:4uLU6hMCjMI75M1A2tKUQC"),
            "spotify:track:4uLU6hMCjMI75M1A2tKUQC");
  EXPECT_EQ(ClickLinkWithTheLaunchersClient(dir.path(), "steam://run/42"), "");
}

// ---- script performance functions -------------------------------------------------------------------

TEST_F(EngineDesktop, EveryPerformanceTestButTheConstantCreationsTakesMeasurableTime) {
  const std::set<std::string> constants = {"V8NullCreate",   "V8BoolCreate",   "V8IntCreate",
                                           "V8UIntCreate",   "V8DoubleCreate", "V8StringCreate"};
  // Whole milliseconds of operations that take nanoseconds: the largest figure of three fresh
  // documents (each compiles its tests anew) counts.
  std::map<std::string, long long> most;
  for (int document = 0; document < 3; ++document) {
    Open("<!DOCTYPE html><html><body>perf</body></html>");
    const QVariantList rows =
        Evaluate(view, "GetPerfTests().map(function (t) { return [t[0], t[1], RunPerfTest(t[0])]; })").toList();
    ASSERT_EQ(rows.size(), 21);
    for (const QVariant& row : rows) {
      const QVariantList fields = row.toList();
      ASSERT_EQ(fields.size(), 3);
      const std::string name = fields[0].toString().toStdString();
      EXPECT_EQ(fields[1].toInt(), 100000) << name;
      most[name] = std::max(most[name], fields[2].toLongLong());
    }
    client->browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 50);
  }
  std::string figures;
  for (const auto& [name, ms] : most) {
    figures += name + " " + std::to_string(ms) + " ms\n";
    if (!constants.count(name)) {
      EXPECT_GT(ms, 0) << name << " measured nothing";
    }
  }
  std::printf("%s", figures.c_str());
}

// The performance functions' loop, built as for the table, with a probe for the operation: every
// call hands out a fresh token. The functions are installed on a private object (the page's own are
// there already), and the probe keeps only weak references to the tokens, so a token lives on
// after a run only if the run keeps what its iterations produced. An engine may drop an operation
// whose result nobody reads; a loop that reads every result after the clock stops times its
// operation. gc() (the executable turns it on) is a full, precise collection, and each step runs as
// its own task, so that the weak references made during a run no longer hold their tokens.
TEST_F(EngineDesktop, APerformanceTestKeepsItsIterationsResultsAfterTheClockStops) {
  const std::int64_t iterations = client::renderer::kPerfTestIterations;
  const std::string install = client::renderer::BuildPerfTestScript({{"Probe", "", "probe.next()", iterations}});
  Open("<!DOCTYPE html><html><body>perf probe</body></html>");
  ASSERT_EQ(Js("typeof gc"), "function") << "the engine does not offer gc(); the test cannot look at reachability";
  const QString setup = QString::fromStdString(R"JS(
    (function () {
      var probe = { calls: 0, last: null, next: function () {
        var token = { call: ++this.calls };
        if (this.calls % )JS" + std::to_string(iterations) + R"JS( === 0) this.last = new WeakRef(token);
        return token;
      } };
      var functions = {};
      (function (globalThis, probe) {
)JS" + install + R"JS(
      })(functions, probe);
      window.perfProbe = { probe: probe, functions: functions, runs: [] };
      return typeof functions.RunPerfTest;
    })())JS");
  ASSERT_EQ(Js(setup), "function");
  // One run; its last token and how many times the operation ran.
  const auto run = [&] {
    return Js("(function () { var p = perfProbe, before = p.probe.calls, figure = p.functions.RunPerfTest('Probe');"
              " p.runs.push(p.probe.last); p.probe.last = null;"
              " return [p.probe.calls - before, typeof figure].join(' '); })()");
  };
  const QString alive = "(function () { gc(); return perfProbe.runs.map(function (r) {"
                        " return r && r.deref() !== undefined ? 'kept' : 'gone'; }).join(' '); })()";
  EXPECT_EQ(run(), std::to_string(iterations) + " number");
  EXPECT_EQ(Js(alive), "kept") << "the run dropped what its iterations produced once the clock stopped";
  // The next run lets the previous results go: runs do not pile up.
  EXPECT_EQ(run(), std::to_string(iterations) + " number");
  EXPECT_EQ(Js(alive), "gone kept");
}

// ---- PDF documents ----------------------------------------------------------------------------------

// A one-page PDF document with a line of text.
std::string MinimalPdf() {
  const std::string content = "BT /F1 24 Tf 20 100 Td (Season guide) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A request context handler that leaves every plug-in policy alone.
class KeepsPolicies : public engine::RequestContextHandler {};

TEST_F(EngineDesktop, APdfInAFrameShowsWhereThePluginRuleAllowsIt) {
  qztest::writeFile(dir.path() / "guide.pdf", MinimalPdf());
  const std::string page = "<!DOCTYPE html><html><body style='margin:0;background:#fff'>"
                           "<iframe src='guide.pdf' style='border:0;width:600px;height:400px'></iframe></body></html>";
  const engine::RequestContextPtr global = g_engine->GetGlobalRequestContext();
  for (const bool launchers_rule : {true, false}) {
    SCOPED_TRACE(launchers_rule ? "the launcher's rule" : "a handler that changes nothing");
    std::shared_ptr<engine::RequestContextHandler> handler;
    if (launchers_rule) {
      handler = std::make_shared<client::RequestContextHandler>();
    } else {
      handler = std::make_shared<KeepsPolicies>();
    }
    Open(page, false, g_engine->CreateRequestContextSharing(global, handler));
    // Inside the frame: the viewer's dark side bar, or the light grey of the plug-in placeholder.
    const auto frame_colour = [&] { return view->grab().toImage().pixelColor(20, 300); };
    const auto viewer = [&] { return frame_colour().lightness() < 100; };
    const auto placeholder = [&] {
      const QColor c = frame_colour();
      return c.lightness() > 200 && c.lightness() < 252;
    };
    // A view the compositor has not painted yet reads black, like the viewer: the reading counts
    // once the page's white body beside the frame shows, and when it has held for half a second.
    const auto painted = [&] { return view->grab().toImage().pixelColor(620, 450).lightness() > 250; };
    int reading = -1;  // 1 viewer, 0 placeholder, -1 neither (yet)
    QElapsedTimer held;
    EXPECT_TRUE(WaitUntil([&] {
      const int now = !painted() ? -1 : viewer() ? 1 : placeholder() ? 0 : -1;
      if (now != reading) {
        reading = now;
        held.start();
        return false;
      }
      return reading != -1 && held.elapsed() >= 500;
    }));
    EXPECT_EQ(reading == 1, launchers_rule) << "colour in the frame: " << frame_colour().name().toStdString();
    qttest::SaveArtifact(view->grab().toImage(), launchers_rule ? "pdf-allowed.png" : "pdf-refused.png");
    client->browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 50);
  }
}

}  // namespace
