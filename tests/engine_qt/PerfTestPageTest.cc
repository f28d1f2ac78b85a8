// The script performance functions on the real engine: the launcher page lists and runs every test
// and reads its time; wrong calls throw the documented messages and run nothing; the functions are
// read-only, exist before the page's own scripts run, and never appear in documents of another
// origin (main frames or sub-frames).
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tools/fixtures/TempDir.h"

namespace {

using Strings = std::vector<std::string>;

// The client each browser gets: its router's allowed origins decide, as the tests expect, which
// pages get the functions, and `loads_done` counts finished loads so that a test can wait for the
// next one.
class PerfClient : public engine::Client {
 public:
  PerfClient() { router.SetAllowedOrigins({"file:///"}); }
  engine::QueryRouter* GetQueryRouter() override { return &router; }
  // Only the transitions to not loading are counted; Load and LoadHtml compare with the count
  // taken before, so each waits for one more finished load, not for a particular URL.
  void OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool, bool) override {
    if (!is_loading) ++loads_done;
  }
  engine::QueryRouter router;
  int loads_done = 0;
};

// Pumps the UI loop for up to `timeout_ms`, or until `done` holds.
template <typename Done>
bool PumpUntil(Done done, int timeout_ms = 20000) {
  // `done` is checked before `exec`, so a condition that already holds returns without running the
  // loop; the 10 ms poll quits the loop once it holds, and the single shot quits it after
  // `timeout_ms`.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(10);
  // Tied to `loop`, so the shot is dropped once `loop` is gone; with a never-true condition and 50
  // ms (as in TearDown) the call just runs the loop for 50 ms and returns false.
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

// Each test gets a fresh browser on about:blank, made in SetUp and closed in TearDown.
struct PerfTestPage : ::testing::Test {
  void SetUp() override {
    qt = engine::QtEngine::Get();
    ASSERT_NE(qt, nullptr);
    client = std::make_shared<PerfClient>();
    engine::WindowInfo info;
    info.bounds = {0, 0, 800, 600};
    browser = qt->CreateBrowser(info, client, "about:blank", {}, nullptr);
    ASSERT_TRUE(browser);
    view = qt->GetView(browser);
    ASSERT_NE(view, nullptr);
    // Waiting for the blank page's first finished load makes later counts in Load start from a
    // settled page.
    ASSERT_TRUE(PumpUntil([&] { return client->loads_done > 0; }));
  }
  void TearDown() override {
    if (browser) browser->CloseBrowser(true);
    // Gives the loop 50 ms to process the close before the next test makes its browser.
    PumpUntil([] { return false; }, 50);
  }

  void Load(const std::string& url) {
    const int before = client->loads_done;
    browser->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(PumpUntil([&] { return client->loads_done > before; })) << url;
  }
  // Goes to the Qt page directly; the base URL gives the document its origin, which lets a test
  // pose as any origin without a server.
  void LoadHtml(const QString& html, const QString& base_url) {
    const int before = client->loads_done;
    view->page()->setHtml(html, QUrl(base_url));
    ASSERT_TRUE(PumpUntil([&] { return client->loads_done > before; })) << base_url.toStdString();
  }

  // Runs `code` in the main world of the page of `target` (this fixture's view when null) and
  // waits for its result.
  QVariant Run(const QString& code, QWebEngineView* target = nullptr) {
    // Held in a shared_ptr that the callback copies, so the state stays alive even if the callback
    // runs after Run has returned on a timeout.
    struct State {
      QVariant value;
      bool done = false;
    };
    auto state = std::make_shared<State>();
    (target ? target : view)->page()->runJavaScript(code, [state](const QVariant& value) {
      state->value = value;
      state->done = true;
    });
    // EXPECT, not ASSERT, because this function returns a value; on a timeout the result is an
    // invalid QVariant, whose text is empty.
    EXPECT_TRUE(PumpUntil([&] { return state->done; })) << code.toStdString();
    return state->value;
  }

  // Evaluates each expression in order, in one script, and tells how each ended: "returns <what>"
  // or "throws <message>" (only an Error counts as a proper throw).
  Strings Outcomes(const Strings& expressions) {
    // Each expression becomes a function in one array literal, e.g. `RunPerfTest(7)` gives
    // `function () { return (RunPerfTest(7)); },`; the trailing comma adds no element, so a throw
    // in one case leaves the rest running, in order, sharing globals such as `window.i`.
    QString cases;
    for (const auto& expression : expressions) {
      cases += QStringLiteral("function () { return (%1); },\n").arg(QString::fromStdString(expression));
    }
    // `describe` reduces a value to short text: a Date within a minute of now is "date now",
    // arrays give their length, objects their count of own keys, the rest type and text (1.234
    // gives "number 1.234").
    const QString code = QStringLiteral(R"JS((function () {
      function describe(v) {
        if (v === undefined) return 'undefined';
        if (v === null) return 'null';
        if (v instanceof Date) return Math.abs(Date.now() - v.getTime()) < 60000 ? 'date now' : 'date other';
        if (Array.isArray(v)) return 'array ' + v.length;
        if (typeof v === 'object') return 'object ' + Object.keys(v).length;
        return typeof v + ' ' + String(v);
      }
      var cases = [%1], out = [];
      for (var k = 0; k < cases.length; ++k) {
        try { out.push('returns ' + describe(cases[k]())); }
        catch (e) { out.push(e instanceof Error ? 'throws ' + e.message : 'throws a non-error'); }
      }
      return JSON.stringify(out);
    })())JS").arg(cases);
    Strings out;
    // The script returns JSON text; a failed run parses to an empty array, which the size check in
    // the caller then catches.
    const QJsonArray results = QJsonDocument::fromJson(Run(code).toString().toUtf8()).array();
    for (const auto& result : results) out.push_back(result.toString().toStdString());
    return out;
  }

  engine::QtEngine* qt = nullptr;
  std::shared_ptr<PerfClient> client;
  engine::BrowserPtr browser;
  QWebEngineView* view = nullptr;
};

// canonical makes an absolute path and throws a filesystem_error when index.html is missing.
std::string LauncherPageUrl() {
  return "file://" + std::filesystem::canonical(QZ_PAGE_DIR "/index.html").string();
}

// The names in the order GetPerfTests lists them, 21 in all.
const Strings kTestNames = {
    "V8NullCreate", "V8BoolCreate", "V8IntCreate", "V8UIntCreate", "V8DoubleCreate",
    "V8DateCreate", "V8StringCreate", "V8ArrayCreate", "V8ArraySetValue", "V8ArrayGetValue",
    "V8FunctionCreate", "V8FunctionExecute", "V8FunctionExecuteWithContext", "V8ObjectCreate",
    "V8ObjectCreateWithAccessor", "V8ObjectSetValue", "V8ObjectGetValue",
    "V8ObjectSetValueWithAccessor", "V8ObjectGetValueWithAccessor", "V8ContextEnterExit",
    "V8ContextEval"};

TEST_F(PerfTestPage, TheLauncherPageListsAndRunsEveryTestAndReadsItsTime) {
  Load(LauncherPageUrl());
  // One script lists the table and runs each test by its name, giving a row of name, count and
  // time.
  const QString code = QStringLiteral(
      "JSON.stringify(GetPerfTests().map(function (t) { return [t[0], t[1], RunPerfTest(t[0])]; }))");
  const QJsonArray rows = QJsonDocument::fromJson(Run(code).toString().toUtf8()).array();
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(kTestNames.size()));
  for (qsizetype k = 0; k < rows.size(); ++k) {
    const QJsonArray row = rows[k].toArray();
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row[0].toString().toStdString(), kTestNames[static_cast<size_t>(k)]);
    // Every listed test is expected to report a count of 100000.
    EXPECT_EQ(row[1].toDouble(), 100000.0) << kTestNames[static_cast<size_t>(k)];
    // A missing or non-number time becomes -1 and fails; the time must be a whole number of ms (12
    // passes, 12.5 fails, since the cast to long long gives 12).
    const double ms = row[2].toDouble(-1);
    EXPECT_TRUE(ms >= 0 && ms == static_cast<double>(static_cast<long long>(ms)))
        << kTestNames[static_cast<size_t>(k)] << " took " << ms;
    std::cout << "  " << row[0].toString().toStdString() << ": " << ms << " ms\n";
  }
}

TEST_F(PerfTestPage, CallsAnswerAsDocumented) {
  Load(LauncherPageUrl());
  struct Case {
    std::string expression;
    std::string outcome;
  } cases[] = {
      // Wrong calls of RunPerfTest throw and run nothing: the eval test would reset the global i.
      {"window.i = 'untouched'", "returns string untouched"},
      {"RunPerfTest()", "throws Invalid function parameters"},
      {"RunPerfTest('V8ContextEval', 1)", "throws Invalid function parameters"},
      {"RunPerfTest(['V8ContextEval'])", "throws Invalid function parameters"},
      {"RunPerfTest(new String('V8ContextEval'))", "throws Invalid function parameters"},
      {"RunPerfTest(7)", "throws Invalid function parameters"},
      {"RunPerfTest('x')", "throws Unknown test: x"},
      {"RunPerfTest('v8contexteval')", "throws Unknown test: v8contexteval"},
      {"RunPerfTest('toString')", "throws Unknown test: toString"},
      {"RunPerfTest('__proto__')", "throws Unknown test: __proto__"},
      {"window.i", "returns string untouched"},
      {"typeof RunPerfTest('V8ContextEval')", "returns string number"},
      {"window.i", "returns number 0"},
      // The table is the only source of names and counts: a changed copy changes nothing.
      {"(function (t) { t[0][0] = 'x'; t[0][1] = 1; t.length = 0; return GetPerfTests()[0].join(); })"
       "(GetPerfTests())",
       "returns string V8NullCreate,100000"},
      // Return values by type.
      {"PerfTestReturnValue()", "returns number 1"},
      {"PerfTestReturnValue(0)", "returns undefined"},
      {"PerfTestReturnValue(1)", "returns null"},
      {"PerfTestReturnValue(2)", "returns boolean true"},
      {"PerfTestReturnValue(3)", "returns number 1"},
      {"PerfTestReturnValue(4)", "returns number 1"},
      {"PerfTestReturnValue(5)", "returns number 1.234"},
      {"PerfTestReturnValue(6)", "returns date now"},
      {"PerfTestReturnValue(7)", "returns string Hello, world!"},
      {"PerfTestReturnValue(8)", "returns object 0"},
      {"PerfTestReturnValue(9)", "returns array 8"},
      {"PerfTestReturnValue(10)", "throws Not implemented"},
      {"PerfTestReturnValue(11)", "throws Not supported"},
      {"PerfTestReturnValue(-1)", "throws Not supported"},
      {"PerfTestReturnValue(2 ** 40)", "throws Not supported"},
      {"PerfTestReturnValue(3.0)", "returns number 1"},
      // Other arguments return nothing.
      {"PerfTestReturnValue(2.5)", "returns undefined"},
      {"PerfTestReturnValue('2')", "returns undefined"},
      {"PerfTestReturnValue(2, 3)", "returns undefined"},
      // Read-only: the page can neither replace nor delete them.
      {"(GetPerfTests = null, RunPerfTest = 1, delete window.PerfTestReturnValue,"
       " [typeof GetPerfTests, typeof RunPerfTest, typeof PerfTestReturnValue].join())",
       "returns string function,function,function"},
  };
  Strings expressions;
  for (const auto& c : cases) expressions.push_back(c.expression);
  const Strings outcomes = Outcomes(expressions);
  // Fewer outcomes than cases means the script failed or stopped early, so the pairing below would
  // be meaningless.
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t k = 0; k < outcomes.size(); ++k) {
    EXPECT_EQ(outcomes[k], cases[k].outcome) << cases[k].expression;
  }
}

// A document that records what its own first script saw and what its frames report: `frame`
// (given by the case) and a frame of an opaque origin (a data URL).
std::string ProbeHtml(const std::string& frame) {
  // Gives "function,function,function" when all three functions exist and
  // "undefined,undefined,undefined" when none does.
  const std::string kinds =
      "[typeof GetPerfTests, typeof RunPerfTest, typeof PerfTestReturnValue].join()";
  // The first script records the kinds at once in `atStart` and files each frame's message under
  // its tag; the data-URL frame reports as "opaque", and `frame` may add another reporter.
  return "<html><body><script>\n"
         "  var kinds = function () { return " + kinds + "; };\n"
         "  window.atStart = kinds();\n"
         "  window.frameSaw = {};\n"
         "  window.addEventListener('message', function (e) { window.frameSaw[e.data[0]] = e.data[1]; });\n"
         "</script>\n" + frame +
         "<iframe src=\"data:text/html,<script>parent.postMessage(['opaque', " + kinds +
         "], '*');</script>\"></iframe>\n</body></html>";
}

// A frame body that posts its tag and the kinds of the three functions to its parent.
std::string FrameReporting(const std::string& tag) {
  return "<script>parent.postMessage(['" + tag +
         "', [typeof GetPerfTests, typeof RunPerfTest, typeof PerfTestReturnValue].join()], '*');"
         "</script>";
}

const std::string kAll = "function,function,function";
const std::string kNone = "undefined,undefined,undefined";

TEST_F(PerfTestPage, LauncherDocumentsAndTheirSameOriginFramesHaveThemFromTheStart) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "probe.html", ProbeHtml("<iframe src=\"frame.html\"></iframe>\n"));
  qztest::writeFile(dir / "frame.html", FrameReporting("same"));
  Load("file://" + (dir / "probe.html").string());
  // `atStart` was filled by the page's first script, so kAll here shows the functions were there
  // before it ran.
  EXPECT_EQ(Run("window.atStart").toString().toStdString(), kAll);  // before the page's own script
  // Both frames must report, "same" and "opaque", within 10 s.
  ASSERT_TRUE(PumpUntil([&] { return Run("Object.keys(window.frameSaw).length").toInt() == 2; }, 10000));
  EXPECT_EQ(Run("window.frameSaw.same").toString().toStdString(), kAll);
  EXPECT_EQ(Run("window.frameSaw.opaque").toString().toStdString(), kNone);
}

TEST_F(PerfTestPage, DocumentsOfOtherOriginsNeverSeeThem) {
  const QString html = QString::fromStdString(ProbeHtml(""));
  for (const char* base : {"https://foreign.example/", "http://127.0.0.1:8080/x.html", "file:///probe.html",
                           "https://foreign.example:8443/"}) {
    SCOPED_TRACE(base);
    // Only the file base shares the origin this fixture's router allows; the other bases differ in
    // scheme, host or port.
    const bool own = std::string(base).rfind("file:", 0) == 0;  // the launcher's origin, for contrast
    LoadHtml(html, base);
    EXPECT_EQ(Run("window.atStart").toString().toStdString(), own ? kAll : kNone);
    // Asked again after the load, which shows the functions were not added later either.
    EXPECT_EQ(Run("kinds()").toString().toStdString(), own ? kAll : kNone);
    // With no same-origin frame only the opaque one reports; setHtml replaces the document, so
    // `frameSaw` starts empty for each base.
    ASSERT_TRUE(PumpUntil([&] { return Run("Object.keys(window.frameSaw).length").toInt() == 1; }, 10000));
    EXPECT_EQ(Run("window.frameSaw.opaque").toString().toStdString(), kNone);
  }
}

TEST_F(PerfTestPage, TheAllowedOriginsAreThoseOfTheBrowsersRouter) {
  // A browser whose router allows another origin only: the launcher page's file is foreign there.
  auto other = std::make_shared<PerfClient>();
  // The launcher page is a file URL, which this router does not allow.
  other->router.SetAllowedOrigins({"https://launcher.example"});
  engine::WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto second = qt->CreateBrowser(info, other, LauncherPageUrl(), {}, nullptr);
  ASSERT_TRUE(second);
  ASSERT_TRUE(PumpUntil([&] { return other->loads_done > 0; }));
  // Asked in the second browser's view, not in this fixture's view.
  EXPECT_EQ(Run("typeof RunPerfTest", qt->GetView(second)).toString().toStdString(), "undefined");
  // Closed before the fixture's own browser loads the same page, so the two don't overlap.
  second->CloseBrowser(true);
  // This fixture's browser, which allows file pages, still gets them.
  Load(LauncherPageUrl());
  EXPECT_EQ(Run("typeof RunPerfTest").toString().toStdString(), "function");
}

}  // namespace
