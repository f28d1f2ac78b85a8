// The real engine's cookie visit: the visitor is shown the cookies a request to the URL would carry
// (HTTP-only ones included when asked) and those it marks leave Qt's cookie store; other sites'
// cookies stay.
#include <gtest/gtest.h>

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>
#include <set>
#include <string>

#include "QZLauncherCEF/cefclient/browser/delete_cookie_visitor.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"

namespace {

using qttest::g_engine;
using qttest::WaitUntil;

QNetworkCookie Cookie(const char* name, const char* domain, bool http_only) {
  QNetworkCookie cookie(name, "v");
  cookie.setDomain(domain);
  cookie.setPath("/");
  cookie.setHttpOnly(http_only);
  return cookie;
}

TEST(EngineCookies, VisitingAUrlDeletesOnlyItsCookies) {
  QWebEngineCookieStore* store = g_engine->global_profile()->cookieStore();
  std::set<std::string> present;
  // Both connections go with `watcher` at the end of the test, before `present`.
  QObject watcher;
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &watcher,
                   [&](const QNetworkCookie& c) { present.insert(c.name().toStdString()); });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &watcher,
                   [&](const QNetworkCookie& c) { present.erase(c.name().toStdString()); });
  // The store opens with the profile's first page.
  QWebEnginePage page(g_engine->global_profile());
  bool loaded = false;
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
  page.setHtml("<html><body>cookies</body></html>");
  ASSERT_TRUE(WaitUntil([&] { return loaded; }));
  engine::CookieManager* cookies = g_engine->GetGlobalCookieManager();
  ASSERT_NE(cookies, nullptr);
  // Tracking starts with the first visit; nothing matches yet.
  auto nothing = std::make_shared<client::DeleteCookieVisitor>();
  EXPECT_TRUE(cookies->VisitUrlCookies("https://sns.example.com/", true, nothing));

  store->setCookie(Cookie("sns_sid", "sns.example.com", true), QUrl("https://sns.example.com/"));
  store->setCookie(Cookie("shared_pref", ".example.com", false), QUrl("https://www.example.com/"));
  store->setCookie(Cookie("other_sid", "other.example", false), QUrl("https://other.example/"));
  ASSERT_TRUE(WaitUntil([&] { return present.size() == 3; }, 10000)) << "the cookies were not stored";

  auto visitor = std::make_shared<client::DeleteCookieVisitor>();
  EXPECT_TRUE(cookies->VisitUrlCookies("https://sns.example.com/oauth/logout", true, visitor));
  EXPECT_EQ(visitor->visited(), 2);
  ASSERT_TRUE(WaitUntil([&] { return present.size() == 1; }, 10000));
  EXPECT_EQ(present, (std::set<std::string>{"other_sid"}));

  // An address that is not a web address visits nothing.
  auto refused = std::make_shared<client::DeleteCookieVisitor>();
  EXPECT_TRUE(cookies->VisitUrlCookies("", true, refused));
  EXPECT_EQ(refused->visited(), 0);
  cookies->DeleteCookies("https://other.example/", "");
  ASSERT_TRUE(WaitUntil([&] { return present.empty(); }, 10000));
}

}  // namespace
