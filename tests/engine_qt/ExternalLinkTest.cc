// Links to schemes the engine does not load itself (steam:, mailto:, ...) would start another
// program through the desktop; the real engine asks the client first, and the launcher's client
// refuses. The desktop handler is replaced by a recorder, so nothing is started.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "QZLauncherCEF/engine/qt/QtBrowser.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"

namespace {

using qttest::g_engine;
using qttest::WaitUntil;

class LinkClient : public engine::Client {
 public:
  explicit LinkClient(bool allow) : allow_(allow) {}
  void OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool, bool) override {
    if (!is_loading) ++loads;
  }
  bool OnProtocolExecution(engine::BrowserPtr, const std::string& url) override {
    asked.push_back(url);
    return allow_;
  }
  int loads = 0;
  std::vector<std::string> asked;

 private:
  bool allow_;
};

// A user clicks a link to "steam://run/42" on a page; returns what reached the desktop handler.
std::string ClickExternalLink(const std::shared_ptr<LinkClient>& client) {
  QTextBrowser desktop;  // stands in for the desktop's handler: it records the URL it is given
  QDesktopServices::setUrlHandler("steam", &desktop, "setSource");
  engine::WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = g_engine->CreateBrowser(info, client, "about:blank", {}, nullptr);
  QWebEngineView* view = g_engine->GetView(browser);
  EXPECT_TRUE(WaitUntil([&] { return client->loads > 0; }));
  const int loads = client->loads;
  view->page()->setHtml("<html><body style='margin:0'><a href='steam://run/42' style='display:block;"
                        "width:400px;height:300px'>play</a></body></html>",
                        QUrl("https://page.example/"));
  EXPECT_TRUE(WaitUntil([&] { return client->loads > loads; }));
  // Input is hit-tested against the page's first frame, which may come late on a busy machine:
  // click again until the click lands.
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  const QPointF at(100, 100);
  for (int attempt = 0; attempt < 20 && client->asked.empty(); ++attempt) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at.toPoint()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at.toPoint()), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    WaitUntil([&] { return !client->asked.empty(); }, 300);
  }
  WaitUntil([&] { return !desktop.source().isEmpty(); }, 500);
  QDesktopServices::unsetUrlHandler("steam");
  browser->CloseBrowser(true);
  return desktop.source().toString().toStdString();
}

TEST(ExternalLinks, TheClientDecidesAndTheLauncherRefuses) {
  auto refusing = std::make_shared<LinkClient>(false);
  EXPECT_EQ(ClickExternalLink(refusing), "");
  EXPECT_EQ(refusing->asked, std::vector<std::string>{"steam://run/42"});

  // The same click with a client that allows it reaches the desktop: the test sees real clicks.
  auto allowing = std::make_shared<LinkClient>(true);
  EXPECT_EQ(ClickExternalLink(allowing), "steam://run/42");
}

TEST(ExternalLinks, OnlyWebAddressesAreOpenedForTheUser) {
  QTextBrowser desktop;
  for (const char* scheme : {"https", "http", "file", "steam"}) QDesktopServices::setUrlHandler(scheme, &desktop, "setSource");
  for (const char* url : {"file:///etc/passwd", "steam://run/1", "javascript:alert(1)", "https://"}) {
    EXPECT_FALSE(g_engine->OpenExternalUrl(url)) << url;
  }
  EXPECT_TRUE(desktop.source().isEmpty());
  EXPECT_TRUE(g_engine->OpenExternalUrl("https://www.example.com/news"));
  EXPECT_EQ(desktop.source().toString().toStdString(), "https://www.example.com/news");
  for (const char* scheme : {"https", "http", "file", "steam"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST(ExternalLinks, SchemesTheEngineLoadsItself) {
  for (const char* url : {"https://a.example/", "http://a.example/", "file:///tmp/x", "about:blank",
                          "data:text/html,x", "client://launcher/x", "HTTPS://A.EXAMPLE/"}) {
    EXPECT_TRUE(engine::IsEngineScheme(url)) << url;
  }
  for (const char* url : {"steam://run/1", "mailto:a@b.example", "spotify:track:1", "smb://share/x", "x"}) {
    EXPECT_FALSE(engine::IsEngineScheme(url)) << url;
  }
}

}  // namespace
