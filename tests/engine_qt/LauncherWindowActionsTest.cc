// The launcher window's server choice and option dialog on the real engine and the default page,
// against a local patch server: the page's server menu stores the choice, fetches the server's
// service file and shows what the window sends back; the option dialog shows the window's option
// document and its save reaches the option files; and while a patch download holds the shared
// downloader, the page's service requests are answered within their transfer limit while the
// window's loop keeps ticking.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>

#include <atomic>
#include <filesystem>
#include <thread>

#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace {

namespace fs = std::filesystem;
using qttest::Evaluate;
using qttest::WaitUntil;

std::string ServiceText(const std::string& type) { return "[SERVICE]\nTYPE=" + type + "\n"; }

struct WindowActions : qttest::LauncherWindowFixture {
  // Opens the launcher window for the title and country and waits until its page is ready.
  void Open(const wchar_t* country, const wchar_t* title, const char* game_folder,
            const char* resource_ini = nullptr) {
    for (const char* type : {"NA", "EU"}) server.setFile(std::string("/") + type + "_service.ini", ServiceText(type));
    UseSettings(country, title, "[CONFIG]\nTITLE=X\nTLS_VERIFY=0\nPATCH_URL=" + server.baseUrl() + "/\n",
                "version = 0\nadaptor = 0\nwindowed = 1\nwidth = 1920\nheight = 1080\n", game_folder, resource_ini);
    ASSERT_NO_FATAL_FAILURE(StartShell());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // "Ready" was answered; the page's follow-up requests (selected server, language) go out now.
    ASSERT_TRUE(WaitUntil([&] { return Text("message-text") == "Ready to check for updates"; }));
    WaitUntil([] { return false; }, 300);
  }

  void TearDown() override {
    CloseWindow();
    while (QZPatcherMessageQueue::getInstance().pop(1) != 0) {
    }
    LauncherWindowFixture::TearDown();
  }

  fs::path Cwd() const { return sandbox->box.cwd; }
  std::string Text(const char* id) { return qttest::ElementText(view, id); }
  // Sends a request from the page; the answer ("ok:..." or "fail:...") lands in window.answers[key].
  void Ask(const std::string& request, const std::string& key) {
    Evaluate(view, QString::fromStdString("window.answers = window.answers || {}; cefQuery({request: '" + request +
                                          "', onSuccess: function (t) { answers['" + key +
                                          "'] = 'ok:' + t; }, onFailure: function (c, t) { answers['" + key +
                                          "'] = 'fail:' + t; }}); true"));
  }
  std::string Answer(const std::string& key) {
    return Evaluate(view, QString::fromStdString("(window.answers || {})['" + key + "'] || ''"))
        .toString()
        .toStdString();
  }

  qztest::LocalHttpServer server;
};

TEST_F(WindowActions, ServerChoiceFromThePageMenu) {
  Open(L"NA", L"STONEMARROW", "Stone Marrow");
  EXPECT_EQ(Text("server-name"), "Default");  // no "region" file yet
  server.clearRequests();

  Evaluate(view, "var s = document.getElementById('server-select'); s.value = 'EU';"
                 "s.dispatchEvent(new Event('change')); true");
  ASSERT_TRUE(WaitUntil([&] { return Text("server-name") == "Europe"; })) << "the choice never came back";
  EXPECT_EQ(qztest::readFile(Cwd() / "region"), "EU");
  EXPECT_EQ(qztest::readFile(Cwd() / "service.ini"), ServiceText("EU"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/EU_service.ini");
  EXPECT_EQ(options->getSelectedServer2(), "EU");

  // A name outside the service-type rule changes nothing.
  Ask("SelectServer ../EU", "bad");
  ASSERT_TRUE(WaitUntil([&] { return !Answer("bad").empty(); }));
  EXPECT_EQ(qztest::readFile(Cwd() / "region"), "EU");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WindowActions, OptionDialogShowsTheWindowsDocumentAndSaves) {
  // The second game's main window sends its option document (the first game's has none).
  Open(L"KR", L"CINDERFIELD", "Cinder Field", "[SERVICE]\nRES = _KR_\n");
  EXPECT_EQ(Evaluate(view, "document.querySelector('[data-key=launcherResourceType]').value").toString(), "1");
  Evaluate(view, "document.getElementById('btn-settings').click();"
                 "document.querySelector('[data-action=options]').click(); true");
  ASSERT_TRUE(WaitUntil([&] {
    return Evaluate(view, "document.querySelectorAll('#options-list [data-key]').length").toInt() >= 6;
  })) << "the option document was not shown";
  EXPECT_EQ(Evaluate(view, "Array.prototype.map.call(document.querySelector('[data-key=launcherResourceType]')"
                           ".options, function (o) { return o.textContent; }).join('|')")
                .toString()
                .toStdString(),
            "KR|EN|CH|TW");

  Evaluate(view, "document.querySelector('[data-key=windowMode]').value = '2';"
                 "document.querySelector('[data-key=launcherResourceType]').value = '2';"
                 "document.getElementById('options-save').click(); true");
  ASSERT_TRUE(WaitUntil([&] {
    return Evaluate(view, "document.getElementById('options-dialog').classList.contains('hidden')").toBool();
  })) << "the save was not answered";
  EXPECT_EQ(Text("toast"), "Options saved.");
  EXPECT_EQ(options->getValues().windowed, 2);
  EXPECT_EQ(options->getLauncherResourceType(), 2);
  const std::string file = qztest::readFile(sandbox->gameFile("Cinder Field"));
  EXPECT_NE(file.find("windowed = 2\n"), std::string::npos) << file;
  EXPECT_NE(qztest::readFile(Cwd() / "Resource.ini").find("_EN_"), std::string::npos);
  EXPECT_EQ(sandbox->config->getLanguage(), L"EN");
  // The second game's language comes with its resource file: nothing is fetched.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WindowActions, ServiceRequestsAreAnsweredWithinTheirLimitWhileAPatchDownloads) {
  Open(L"NA", L"STONEMARROW", "Stone Marrow");
  const GlobalCurlConfig saved = getGlobalCurlConfig();
  GlobalCurlConfig limits = saved;
  limits._lowSpeedLimitBytesPerSecond = 100;
  limits._lowSpeedTimeSeconds = 1;
  setGlobalCurlConfig(limits);
  server.setFile("/patch/big.QZP", std::string(60000, 'p'));
  qztest::HttpFault slow;
  slow.throttleBytesPerSecond = 4000;
  server.setFault("/patch/big.QZP", slow);
  server.setFile("/STALL_service.ini", ServiceText("STALL"));
  qztest::HttpFault stall;
  stall.stallAfterBytes = 5;
  server.setFault("/STALL_service.ini", stall);

  // The patch thread's download holds the shared downloader.
  std::atomic<bool> patch_done{false};
  std::thread patch([&] {
    QZCurlFileDownloader::getInstance()->download(L"patch/", L"big.QZP", L"big.QZP", true);
    patch_done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Cwd() / "big.QZP") && fs::file_size(Cwd() / "big.QZP") > 0; }, 5000));

  // The window's loop: a 10 ms timer like the window's own; the longest pause between its ticks.
  QElapsedTimer since_tick;
  since_tick.start();
  qint64 longest_pause = 0;
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    longest_pause = std::max(longest_pause, since_tick.restart());
    ++ticks;
  });
  timer.start(10);

  QElapsedTimer asked;
  asked.start();
  Ask("reqSelectServer EU", "eu");
  ASSERT_TRUE(WaitUntil([&] { return !Answer("eu").empty(); }, 5000));
  EXPECT_EQ(Answer("eu"), "ok:EU");
  EXPECT_LT(asked.elapsed(), 2000);
  EXPECT_EQ(qztest::readFile(Cwd() / "service.ini"), ServiceText("EU"));

  asked.restart();
  Ask("reqSelectServer STALL", "stall");
  ASSERT_TRUE(WaitUntil([&] { return !Answer("stall").empty(); }, 8000)) << "the stalled request was never answered";
  EXPECT_LT(asked.elapsed(), 5000);
  EXPECT_EQ(qztest::readFile(Cwd() / "service.ini"), ServiceText("EU"));  // kept
  const int ticks_then = ticks;
  WaitUntil([] { return false; }, 300);
  EXPECT_GT(ticks, ticks_then + 5) << "the loop stopped ticking";
  EXPECT_LT(longest_pause, 3500) << "the loop waited longer than the transfer limit";
  EXPECT_FALSE(patch_done.load()) << "the patch download should still be running";

  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  patch.join();
  QZPatcherUtil::_g_patchHalted = 0;
  while (QZPatcherMessageQueue::getInstance().pop(1) != 0) {
  }
  setGlobalCurlConfig(saved);
}

}  // namespace
