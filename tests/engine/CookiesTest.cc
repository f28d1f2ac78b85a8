// Which cookies belong to a URL, and the recording store's visit: only the URL's cookies are shown
// to the visitor (HTTP-only ones on request), and only those it marks are deleted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Cookies.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace {

// Every cookie gets the value "v". A domain with a leading dot makes a domain cookie, and one
// without makes a host-only cookie, as the rows below show.
engine::Cookie Make(const std::string& name, const std::string& domain, const std::string& path = "/",
                    bool secure = false, bool httponly = false) {
  engine::Cookie cookie;
  cookie.name = name;
  cookie.value = "v";
  cookie.domain = domain;
  cookie.path = path;
  cookie.secure = secure;
  cookie.httponly = httponly;
  return cookie;
}

// By the rows, a host-only cookie matches only its exact host, case-insensitively. A domain cookie
// matches the domain and the hosts below it at a label boundary, so "badexample.com" fails. The
// path must match as a prefix ending at "/", "?" or the end, so "/loginx" fails. A secure cookie
// needs https. An empty URL, a non-web scheme, or an empty or "." domain never matches.
TEST(Cookies, MatchByDomainPathAndScheme) {
  struct Row {
    engine::Cookie cookie;
    const char* url;
    bool matches;
  } rows[] = {
      {Make("a", "sns.example.com"), "https://sns.example.com/login", true},
      {Make("a", "sns.example.com"), "https://SNS.Example.com", true},                // no path, upper case
      {Make("a", "sns.example.com"), "https://www.sns.example.com/", false},          // host-only
      {Make("a", "sns.example.com"), "https://example.com/", false},
      {Make("a", ".example.com"), "https://sns.example.com/x", true},                 // domain cookie
      {Make("a", ".example.com"), "http://example.com/", true},
      {Make("a", ".example.com"), "https://badexample.com/", false},                  // not below the domain
      {Make("a", ".example.com"), "https://example.com.evil.net/", false},
      {Make("a", "sns.example.com"), "https://user:pw@sns.example.com:8443/p?q#f", true},
      {Make("a", "sns.example.com", "/login"), "https://sns.example.com/login/step", true},
      {Make("a", "sns.example.com", "/login"), "https://sns.example.com/login?x=1", true},
      {Make("a", "sns.example.com", "/login"), "https://sns.example.com/loginx", false},
      {Make("a", "sns.example.com", "/login"), "https://sns.example.com/", false},
      {Make("a", "sns.example.com", "/", true), "http://sns.example.com/", false},    // secure over http
      {Make("a", "sns.example.com", "/", true), "https://sns.example.com/", true},
      {Make("a", "[::1]"), "http://[::1]:8080/", true},
      {Make("a", "sns.example.com"), "", false},                                      // not a web URL
      {Make("a", "sns.example.com"), "file:///sns.example.com/", false},
      {Make("a", "sns.example.com"), "javascript:alert(1)//sns.example.com", false},
      {Make("a", ""), "https://sns.example.com/", false},
      {Make("a", "."), "https://sns.example.com/", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(engine::CookieMatchesUrl(row.cookie, row.url), row.matches)
        << row.cookie.domain << row.cookie.path << " " << row.url;
  }
}

// Marks every cookie for deletion and records the names it was shown.
class MarkAll : public engine::CookieVisitor {
 public:
  // Returning true asks the store to continue; `count` and `total` are recorded exactly as the
  // store passes them.
  bool Visit(const engine::Cookie& cookie, int count, int total, bool& delete_cookie) override {
    seen.push_back(cookie.name + "@" + std::to_string(count) + "/" + std::to_string(total));
    delete_cookie = true;
    return true;
  }
  std::vector<std::string> seen;
};

std::vector<std::string> Names(const std::vector<engine::Cookie>& cookies) {
  std::vector<std::string> names;
  for (const auto& cookie : cookies) names.push_back(cookie.name);
  return names;
}

TEST(Cookies, TheStoreVisitsAndDeletesOnlyTheCookiesOfTheUrl) {
  engine::FakeCookieManager store;
  // "session" is a secure, HTTP-only host cookie, "other" belongs to another host, "pref" is a
  // domain cookie, and "deep" has the path /account, which is outside /login.
  store.cookies = {Make("session", "sns.example.com", "/", true, true), Make("other", "other.example"),
                   Make("pref", ".example.com"), Make("deep", "sns.example.com", "/account")};
  auto visitor = std::make_shared<MarkAll>();
  EXPECT_TRUE(store.VisitUrlCookies("https://sns.example.com/login", false, visitor));
  // "pref@0/1" shows that the total counts only the cookies shown to the visitor, not every cookie
  // in the store.
  EXPECT_EQ(visitor->seen, (std::vector<std::string>{"pref@0/1"}));  // HTTP-only ones not asked for
  // The deleted cookie is taken out, and the cookies that stay keep their order.
  EXPECT_EQ(Names(store.cookies), (std::vector<std::string>{"session", "other", "deep"}));

  visitor = std::make_shared<MarkAll>();
  EXPECT_TRUE(store.VisitUrlCookies("https://sns.example.com/login", true, visitor));
  // Asked to include HTTP-only cookies, the store now shows "session", the only cookie of the URL
  // left, and deletes it.
  EXPECT_EQ(visitor->seen, (std::vector<std::string>{"session@0/1"}));
  EXPECT_EQ(Names(store.cookies), (std::vector<std::string>{"other", "deep"}));

  // Nothing for an address that is not a web address; no visitor, no visit.
  visitor = std::make_shared<MarkAll>();
  // An empty URL still returns true but shows nothing, while a null visitor returns false; neither
  // changes the store.
  EXPECT_TRUE(store.VisitUrlCookies("", true, visitor));
  EXPECT_TRUE(visitor->seen.empty());
  EXPECT_FALSE(store.VisitUrlCookies("https://other.example/", true, nullptr));
  EXPECT_EQ(Names(store.cookies), (std::vector<std::string>{"other", "deep"}));
  EXPECT_TRUE(store.deleted.empty());
}

}  // namespace
