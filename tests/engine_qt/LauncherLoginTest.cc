// Logins end to end on the real engine: the launcher window with the default page asks for a
// Google-style and a social login through its own request channel; the built sign-in component
// opens the provider through the engine's desktop handler, which here is a browser of the test's
// that visits the fake provider on loopback; the provider sends that browser back to the
// component's port, and the result arrives in the page as its page call, with its toast. The
// page's social-network cookie reset takes the cookies of its address only from the engine's
// profile (in the test's temporary folder).
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QTextBrowser>
#include <QWebEngineView>

#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/stand_ins.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/support/FakeOAuthProvider.h"

namespace {

using qttest::Evaluate;
using qttest::WaitUntil;

struct LauncherLogin : qttest::LauncherWindowFixture {
  void SetUp() override {
    client::SetStandInFolderForTest(std::filesystem::path(QZ_BINARY_DIR) / "bin");
    const std::string site = provider.baseUrl();
    UseSettings(L"RU", L"STONEMARROW",
                "[CONFIG]\nTITLE=X\nLAUNCHER_URL=" + site + "\nLOGIN_TIMEOUT_MS=10000\n[GOOGLE]\nAUTH_URL=" +
                    provider.authorizeUrl() + "\nCLIENT_ID=client-1.apps.example.com\n[VK]\nAUTH_URL=" +
                    provider.authorizeUrl() + "\nAPP_ID=vk-app\nHOME=https://vk.example/\n");
    ASSERT_NO_FATAL_FAILURE(StartShell());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // The page's result functions also note their arguments.
    Evaluate(view, "window.results = [];"
                   "['googleOAuthBack', 'snsOAuthBack', 'twitterOAuthBack', 'setSnsLoginPort'].forEach(function (n) {"
                   "  var f = window[n];"
                   "  window[n] = function () {"
                   "    results.push(n + ':' + Array.prototype.join.call(arguments, '|'));"
                   "    return f.apply(this, arguments); }; }); true");
    // The desktop's handler for web addresses: the test's browser.
    QDesktopServices::setUrlHandler("http", &desktop, "setSource");
  }

  void TearDown() override {
    QDesktopServices::unsetUrlHandler("http");
    for (std::thread& visit : visits) visit.join();
    LauncherWindowFixture::TearDown();
    client::SetStandInFolderForTest({});
  }

  // A request from the page through its own channel.
  void Send(const std::string& request) {
    Evaluate(view, QString::fromStdString("LauncherPage.send('" + request + "'); true"));
  }
  // Once the launcher opened an address with the desktop's handler, the browser visits it (on a
  // thread of its own, as a browser runs beside the launcher). False when nothing was opened.
  bool BrowseWhatWasOpened() {
    if (!WaitUntil([&] { return !desktop.source().isEmpty(); }, 10000)) return false;
    const std::string address = desktop.source().toString(QUrl::FullyEncoded).toStdString();
    desktop.setSource(QUrl());
    visits.emplace_back([address] { qztest::visitInBrowser(address); });
    return true;
  }
  // The page's results once `count` arrived.
  QStringList Results(int count) {
    WaitUntil([&] { return Evaluate(view, "results.length").toInt() >= count; }, 10000);
    return Evaluate(view, "results").toStringList();
  }
  std::string Toast() {
    return Evaluate(view, "document.getElementById('toast').textContent").toString().toStdString();
  }

  qztest::FakeOAuthProvider provider;
  QTextBrowser desktop;  // records the address the desktop is asked to open
  std::vector<std::thread> visits;
};

TEST_F(LauncherLogin, GoogleLoginEndToEnd) {
  Send("googleLogin g-state");
  ASSERT_TRUE(BrowseWhatWasOpened()) << "the login address was never opened";
  EXPECT_EQ(Results(1), QStringList{"googleOAuthBack:g-state|code-4711|"});
  EXPECT_EQ(Toast(), "Signed in.");
  ASSERT_EQ(provider.server().requestsFor("/authorize").size(), 1u);
  EXPECT_NE(provider.server().requestsFor("/authorize")[0].query.find("client_id=client-1.apps.example.com"),
            std::string::npos);
}

TEST_F(LauncherLogin, SocialLoginEndToEndAndARefusal) {
  Send("SetSNSLocalHost vk");
  QStringList results = Results(1);
  ASSERT_EQ(results.size(), 1);
  ASSERT_TRUE(results[0].startsWith("setSnsLoginPort:vk|")) << results[0].toStdString();
  const QString port = results[0].mid(QString("setSnsLoginPort:vk|").size());
  EXPECT_EQ(Evaluate(view, "LauncherPage.state.snsLoginPort").toString(), port);
  provider.setForwardPort(static_cast<std::uint16_t>(port.toUInt()));

  Send("snsOauthLogin st-9|vk");
  ASSERT_TRUE(BrowseWhatWasOpened()) << "the login address was never opened";
  EXPECT_EQ(Results(2).mid(1), QStringList{"snsOAuthBack:vk|code-4711|st-9|"});
  EXPECT_EQ(Toast(), "Signed in.");
  // The provider's answer went through the launcher's web site.
  EXPECT_EQ(provider.server().requestsFor("/Member/OAuth/VOauth2CallBack").size(), 1u);

  // The user refuses the next one: a new port first, then the failure.
  provider.setMode(qztest::FakeOAuthProvider::Mode::kDeny);
  Send("snsOauthLogin st-10|vk");
  results = Results(3);
  ASSERT_EQ(results.size(), 3);
  provider.setForwardPort(static_cast<std::uint16_t>(results[2].mid(QString("setSnsLoginPort:vk|").size()).toUInt()));
  ASSERT_TRUE(BrowseWhatWasOpened());
  EXPECT_EQ(Results(4).mid(3), QStringList{"snsOAuthBack:vk||st-10|access_denied"});
  EXPECT_EQ(Toast(), "Sign-in failed (access_denied).");
}

TEST_F(LauncherLogin, SocialCookieResetTakesTheCookiesOfItsAddressOnly) {
  QWebEngineCookieStore* store = qttest::g_engine->global_profile()->cookieStore();
  std::set<std::string> present;
  QObject watcher;  // both connections go with it, before `present`
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &watcher,
                   [&](const QNetworkCookie& c) { present.insert(c.name().toStdString()); });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &watcher,
                   [&](const QNetworkCookie& c) { present.erase(c.name().toStdString()); });
  auto cookie = [](const char* name, const char* domain) {
    QNetworkCookie c(name, "v");
    c.setDomain(domain);
    c.setPath("/");
    c.setHttpOnly(true);
    return c;
  };
  store->setCookie(cookie("sns_sid", "sns.example.com"), QUrl("https://sns.example.com/"));
  store->setCookie(cookie("other_sid", "other.example"), QUrl("https://other.example/"));
  ASSERT_TRUE(WaitUntil([&] { return present.count("sns_sid") && present.count("other_sid"); }, 10000));

  Send("deleteSNSCookie https://sns.example.com/oauth/logout");
  ASSERT_TRUE(WaitUntil([&] { return !present.count("sns_sid"); }, 10000)) << "the social cookie stayed";
  WaitUntil([] { return false; }, 200);
  EXPECT_TRUE(present.count("other_sid"));
  store->deleteCookie(cookie("other_sid", "other.example"), QUrl("https://other.example/"));
}

}  // namespace
