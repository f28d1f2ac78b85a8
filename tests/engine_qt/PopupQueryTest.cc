// Popups a page opens, one after another, on the real engine: each one's page functions reach the
// client's query router and get their answers, also after earlier popups of the same opener have
// closed (the renderer reuses what the closed ones left behind).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWebEngineView>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"

namespace {

using qttest::Evaluate;
using qttest::EvaluateText;
using qttest::g_engine;
using qttest::WaitUntil;

// Answers every request of the local pages with "answer <request>"; allows every popup.
class AnsweringHandler : public engine::QueryHandler {
 public:
  bool OnQuery(engine::BrowserPtr, engine::FramePtr, std::int64_t, const std::string& request, bool,
               engine::QueryCallbackPtr callback) override {
    callback->Success("answer " + request);
    return true;
  }
};

class PopupClient : public engine::Client {
 public:
  PopupClient() {
    router.SetAllowedOrigins({"file://"});
    router.AddHandler(&handler, false);
  }
  engine::QueryRouter* GetQueryRouter() override { return &router; }
  void OnAfterCreated(engine::BrowserPtr browser) override {
    if (browser->IsPopup()) popups.push_back(browser);
  }

  AnsweringHandler handler;
  engine::QueryRouter router;
  std::vector<engine::BrowserPtr> popups;
};

TEST(PopupQueries, EveryPopupOfOneOpenerGetsAnswersAlsoAfterEarlierOnesClosed) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string page = folder.filePath("page.html").toStdString();
  std::ofstream(page) << "<!doctype html><html><body>page</body></html>";
  auto client = std::make_shared<PopupClient>();
  engine::WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto opener = g_engine->CreateBrowser(info, client, "file://" + page, {}, nullptr);
  QWebEngineView* view = g_engine->GetView(opener);
  ASSERT_TRUE(WaitUntil([&] { return EvaluateText(view, "document.readyState") == "complete"; }));

  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("popup " + std::to_string(round));
    EvaluateText(view, "window.popup = window.open(location.href + '#popup', '_blank', 'width=300,height=200'); true");
    ASSERT_TRUE(WaitUntil([&] { return client->popups.size() == static_cast<size_t>(round); })) << "no popup";
    const engine::BrowserPtr popup = client->popups.back();
    QWebEngineView* popup_view = g_engine->GetView(popup);
    ASSERT_NE(popup_view, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      return EvaluateText(popup_view, "location.hash + ' ' + document.readyState") == "#popup complete";
    }));
    const std::string request = "hello " + std::to_string(round);
    EvaluateText(popup_view, "window.answer = 'none'; cefQuery({request: '" + request + "',"
                   " onSuccess: function (t) { window.answer = t; },"
                   " onFailure: function (c, t) { window.answer = 'failure ' + c + ' ' + t; }}); true");
    EXPECT_TRUE(WaitUntil([&] { return EvaluateText(popup_view, "String(window.answer)") != "none"; }, 5000));
    EXPECT_EQ(EvaluateText(popup_view, "String(window.answer)"), "answer " + request);

    // Closed as the launcher closes its option window; the opener sees it closed.
    popup->CloseBrowser(true);
    ASSERT_TRUE(WaitUntil([&] { return EvaluateText(view, "String(window.popup.closed)") == "true"; }));
  }
  opener->CloseBrowser(true);
  WaitUntil([] { return false; }, 100);
}

}  // namespace
