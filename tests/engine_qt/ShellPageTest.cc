// The default launcher page in a launcher shell on the real engine: the root window manager makes
// a (recording) root window whose browser window shows the page; the page's requests travel
// through "cefQuery", the client handler and the request table to the window's operations. The
// option dialog shows a real option document, and saving it changes the game options.
// A screenshot of the dialog is saved to <build>/test-artifacts/option-dialog.png.
#include <gtest/gtest.h>

#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <set>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/cefclient/RecordingRootWindow.h"
#include "tests/engine_qt/LauncherShellOnQt.h"
#include "tests/engine_qt/QtTestSupport.h"

namespace {

using qttest::Evaluate;
using qttest::g_engine;
using qttest::WaitUntil;

bool Has(const shelltest::CallLog& log, const std::string& call) {
  return std::find(log.begin(), log.end(), call) != log.end();
}

// The launcher shell around the real engine, with game options in a sandbox.
struct ShellPage : ::testing::Test {
  void SetUp() override {
    shell = std::make_unique<qttest::LauncherShellOnQt>();
    sandbox = shell->sandbox.get();
    options = shell->options.get();
    ASSERT_TRUE(shell->Start());
    window = shell->OpenWindow(false, engine::Rect{});
    ASSERT_TRUE(window);
    browser = window->GetBrowser();
    ASSERT_TRUE(browser);
    view = g_engine->GetView(browser);
    ASSERT_NE(view, nullptr);
    // The page announces itself and asks its follow-up requests.
    ASSERT_TRUE(WaitUntil([&] { return Has(window->log(), "SendLanguage()"); })) << "the page never got ready";
  }
  void TearDown() override { shell.reset(); }

  std::unique_ptr<qttest::LauncherShellOnQt> shell;
  envtest::OptionSandbox* sandbox = nullptr;
  GameOption* options = nullptr;
  std::shared_ptr<shelltest::RecordingRootWindow> window;
  engine::BrowserPtr browser;
  QWebEngineView* view = nullptr;
};

TEST_F(ShellPage, TheReadyPageReachesTheWindow) {
  const auto& log = window->log();
  EXPECT_TRUE(Has(log, "OnPageReady()"));
  EXPECT_TRUE(Has(log, "CheckClientRunning()"));
  EXPECT_TRUE(Has(log, "SendSelectedServer()"));
  EXPECT_LT(std::find(log.begin(), log.end(), "OnPageReady()"), std::find(log.begin(), log.end(), "SendLanguage()"));
}

// Every row of the request table, sent by the page through cefQuery, reaches its root-window
// operation (or, for the rows without one, is answered).
TEST_F(ShellPage, EveryRequestReachesItsWindowOperation) {
  struct Row {
    const char* request;
    const char* operation;  // null: the row has no window operation
    const char* answer;
  } rows[] = {
      {"BindingTest", nullptr, "ok:"},
      {"Cookie c", nullptr, "ok:c"},
      {"Close", "Close(0)", "ok:"},
      {"FBClose", "CloseSavingOptions()", "ok:"},
      {"Hide", "Minimize()", "ok:"},
      {"Patch", "StartPatch()", "ok:"},
      {"Cleanup", "StartCleanup()", "ok:"},
      {"Open https://www.example.com/news", "OpenUrl(https://www.example.com/news)", "ok:https://www.example.com/news"},
      {"Start -lang EN", "StartGame(-lang EN)", "ok:-lang EN"},
      {"Ready", "OnPageReady()", "ok:"},
      {"OptionClose", "CloseSavingOptions()", "ok:"},
      {"OptionReady", "SendOptions()", "ok:"},
      {"Option windowMode=2:", "ApplyOptionLanguage(2,1)", "ok:windowMode=2:"},
      {"langChange EN", nullptr, "ok:EN"},
      {"ServiceINI 3", "DownloadServiceIniByIndex(3)", "ok:3"},
      {"ClientCheck", "CheckClientRunning()", "ok:"},
      {"SteamCheck", "CheckSteamGuard()", "ok:"},
      {"ChangeDisplayMode 1", "SetDisplayMode(1)", "ok:1"},
      {"selectServer Alpha", "SelectServer(Alpha)", "ok:Alpha"},
      {"SelectServer Beta", "SelectServerFile(Beta)", "ok:Beta"},
      {"SendErrorReport", "SendErrorReport()", "ok:"},
      {"pushLauncherKey key-1", "PushLauncherKey(key-1)", "ok:key-1"},
      {"popLauncherKey", "SendLauncherKey()", "ok:"},
      {"RequestLanguage", "SendLanguage()", "ok:"},
      {"reqSelectServer Gamma", "DownloadServiceIniForServer(Gamma)", "ok:Gamma"},
      {"GetSelectServer", "SendSelectedServer()", "ok:"},
      {"ForceGameClose", "ForceGameClose()", "ok:"},
      {"googleLogin g", "GoogleLogin(g)", "ok:g"},
      {"snsOauthLogin a|b|c", "SnsOAuthLogin(a,b)", "ok:a|b|c"},
      {"SetSNSLocalHost 127.0.0.1:5000", "SetSnsLocalHost(127.0.0.1:5000)", "ok:127.0.0.1:5000"},
      {"EventLog 1,0", "SetEventLogFlags(1,0)", "ok:1,0"},
      {"CapsLockToggle", "SendCapsLockState()", "ok:"},
      {"ResetUserCache", "ResetUserCache()", "ok:"},
      {"deleteSNSCookie https://sns.example", "DeleteSnsCookies(https://sns.example)", "ok:https://sns.example"},
      {"CompleteAccountToken t|e", "CompleteAccountToken(t,e)", "ok:t|e"},
      {"patch", nullptr, "fail:-1:FAIL patch"},
  };
  window->shared_log()->clear();
  QString script = "window.answers = [];";
  int index = 0;
  for (const Row& row : rows) {
    script += QString("cefQuery({request: %1, onSuccess: function (t) { answers[%2] = 'ok:' + t; },"
                      " onFailure: function (c, t) { answers[%2] = 'fail:' + c + ':' + t; }});")
                  .arg(QString::fromStdString("'" + client::EscapeJavaScriptString(row.request) + "'"))
                  .arg(index++);
  }
  Evaluate(view, script + " true");
  const int count = static_cast<int>(std::size(rows));
  ASSERT_TRUE(WaitUntil([&] {
    return Evaluate(view, "answers.filter(function (a) { return a; }).length").toInt() == count;
  })) << "not every request was answered";
  const QVariantList answers = Evaluate(view, "answers").toList();
  for (int i = 0; i < count; ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(answers[i].toString().toStdString(), row.answer) << row.request;
    if (row.operation) {
      EXPECT_TRUE(Has(window->log(), row.operation)) << row.request << " -> " << row.operation;
    }
  }
  // The start was real (the recording window says so) and the launcher is not kept: windows close.
  EXPECT_TRUE(Has(window->log(), "Close(0)"));
  EXPECT_TRUE(options->getLauncherMiniMode());
}

TEST_F(ShellPage, ThePatchButtonAsksForAPatch) {
  // The button shows the state the window reports, as the launcher's window does when a run starts.
  window->on_call = [&](const std::string& call) {
    if (call == "StartPatch()") client::SendPageCall(browser, "setPatchButtonState", {2});
  };
  window->shared_log()->clear();
  Evaluate(view, "document.getElementById('btn-patch').click(); true");
  ASSERT_TRUE(WaitUntil([&] { return Has(window->log(), "StartPatch()"); }));
  EXPECT_TRUE(WaitUntil([&] { return Evaluate(view, "LauncherPage.state.buttonState").toInt() == 2; }));
}

TEST_F(ShellPage, TheOptionDialogShowsAndSavesTheRealOptionDocument) {
  // The window answers "OptionReady" as the launcher's root window does: with the document.
  std::wstring document;
  options->buildOptionJson(document);
  window->on_call = [&](const std::string& call) {
    if (call == "SendOptions()") client::SendPageCall(browser, "bindOption", {document});
  };
  Evaluate(view, "document.getElementById('btn-settings').click();"
                 "document.querySelector('[data-action=options]').click(); true");
  ASSERT_TRUE(WaitUntil([&] {
    return Evaluate(view, "document.querySelectorAll('#options-list [data-key]').length").toInt() >= 8;
  })) << "the option document was not shown";

  // Every option of the document, with its current choice and the choices in the document's order.
  const QString keys = Evaluate(view, "Array.prototype.map.call(document.querySelectorAll("
                                      "'#options-list [data-key]'), function (c) { return c.dataset.key; }).join()")
                           .toString();
  EXPECT_EQ(keys.toStdString(), "resolution,windowMode,graphicOption,textureQuality,adaptorIndex,"
                                "launcherResourceType,launcherRetain,launcherMiniMode");
  auto choices = [&](const char* key) {
    return Evaluate(view, QString("Array.prototype.map.call(document.querySelector('[data-key=%1]').options,"
                                  " function (o) { return o.textContent; }).join('|')").arg(key))
        .toString()
        .toStdString();
  };
  auto value = [&](const char* key) {
    return Evaluate(view, QString("document.querySelector('[data-key=%1]').value").arg(key)).toString().toStdString();
  };
  EXPECT_EQ(choices("resolution"), "2560X1440|1920X1080|1280X720");
  EXPECT_EQ(value("resolution"), "1");
  EXPECT_EQ(choices("graphicOption"), "Remastered|Ultra|Very High|High|Middle High|Middle|Low|Very Low|Fast Mode");
  EXPECT_EQ(value("graphicOption"), "3");
  EXPECT_EQ(choices("windowMode"), "Full|Full Windowed|Windowed");
  EXPECT_EQ(value("windowMode"), "1");
  EXPECT_EQ(choices("launcherResourceType"), "EN|DE|SP|FR");
  EXPECT_EQ(choices("adaptorIndex"), "Qt Test Adapter");
  EXPECT_EQ(Evaluate(view, "document.querySelector('[data-key=launcherMiniMode]').type").toString(), "checkbox");

  // The user picks other values; the picture is kept for people to look at.
  Evaluate(view, "document.querySelector('[data-key=resolution]').value = '0';"
                 "document.querySelector('[data-key=windowMode]').value = '2';"
                 "document.querySelector('[data-key=graphicOption]').value = '9';"
                 "document.querySelector('[data-key=launcherResourceType]').value = '7';"
                 "document.querySelector('[data-key=launcherRetain]').value = '1'; true");
  WaitUntil([] { return false; }, 300);
  const QImage shot = view->grab().toImage();
  EXPECT_TRUE(qttest::SaveArtifact(shot, "option-dialog.png"));
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 17) {
    for (int x = 0; x < shot.width(); x += 23) colours.insert(shot.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u);

  EXPECT_EQ(Evaluate(view, "LauncherPage.optionText()").toString().toStdString(),
            "resolution=0:windowMode=2:graphicOption=9:textureQuality=1:adaptorIndex=0:"
            "launcherResourceType=7:launcherRetain=1:launcherMiniMode=0:");
  window->shared_log()->clear();
  Evaluate(view, "document.getElementById('options-save').click(); true");
  ASSERT_TRUE(WaitUntil([&] { return Has(window->log(), "CloseSavingOptions()"); }));
  ASSERT_TRUE(WaitUntil([&] {
    return Evaluate(view, "document.getElementById('options-dialog').classList.contains('hidden')").toBool();
  }));
  const GameOption::Values saved = options->getValues();
  EXPECT_EQ(saved.width, 2560);
  EXPECT_EQ(saved.height, 1440);
  EXPECT_EQ(saved.windowed, 2);
  EXPECT_EQ(saved.graphicOption, 9);
  EXPECT_EQ(saved.launcherResourceType, 7);
  EXPECT_TRUE(saved.launcherRetain);
  EXPECT_TRUE(Has(window->log(), "ApplyOptionLanguage(7,1)"));
  const std::string file = qztest::readFile(sandbox->gameFile());
  EXPECT_NE(file.find("width = 2560\n"), std::string::npos) << file;
  EXPECT_NE(file.find("graphicOption = 9\n"), std::string::npos) << file;
  EXPECT_NE(qztest::readFile(sandbox->resourceIni()).find("_DE_"), std::string::npos);

  // "Defaults" puts the document's default choices back into the dialog.
  Evaluate(view, "document.getElementById('options-defaults').click(); true");
  EXPECT_EQ(value("graphicOption"), "3");
  EXPECT_EQ(value("windowMode"), "0");
}

TEST_F(ShellPage, AnUnreadableOptionDocumentShowsNoOptions) {
  client::SendPageCall(browser, "bindOption", {"{\"select\" : {\"resolution\" : \"1\""});
  ASSERT_TRUE(WaitUntil([&] {
    return Evaluate(view, "document.getElementById('options-list').textContent").toString() == "No options available.";
  }));
  // Saving without a document sends nothing.
  window->shared_log()->clear();
  Evaluate(view, "document.getElementById('options-save').click(); true");
  WaitUntil([] { return false; }, 200);
  EXPECT_TRUE(window->log().empty());
}

}  // namespace
