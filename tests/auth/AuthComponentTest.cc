// The sign-in component as the launcher loads it (the built "QZGAuth.so" through its exports),
// with a recording opener and a browser that visits the fake provider on loopback: the Google and
// social logins end to end, the refusals that start nothing, and the listener's rules (127.0.0.1
// only, one redirect with the login's key, stray requests and stale tabs refused, a time limit,
// a newer login replacing a waiting one).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/DynamicLibrary.h"
#include "Platform/UrlQuery.h"
#include "StandIns/auth/AuthComponentApi.h"
#include "tests/support/FakeOAuthProvider.h"

namespace {

using Strings = std::vector<std::string>;
using qztest::FakeOAuthProvider;
using qztest::visitInBrowser;

// ---- what the component reports (its callbacks are plain functions) ----------------------------------

struct Call {
  std::string kind;
  Strings texts;
  bool operator==(const Call&) const = default;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Call> g_calls;
Strings g_opened;
int g_open_result = 0;

void Record(const std::string& kind, Strings texts) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back({kind, std::move(texts)});
  g_changed.notify_all();
}
void OnGoogle(const char* a, const char* b, const char* c) { Record("google", {a, b, c}); }
void OnSns(const char* a, const char* b, const char* c, const char* d) { Record("sns", {a, b, c, d}); }
void OnTwitter(const char* a, const char* b, const char* c, const char* d) { Record("twitter", {a, b, c, d}); }
void OnPort(const char* a, const char* b) { Record("port", {a, b}); }
int Open(const char* url) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_opened.push_back(url);
  return g_open_result;
}

std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.kind << "(";
  for (const auto& text : call.texts) out << "'" << text << "' ";
  return out << ")";
}

// ---- the component -------------------------------------------------------------------------------------

struct AuthComponent : ::testing::Test {
  // The component's state lives as long as the process, as in the launcher: each test runs in a
  // process of its own.
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_calls.clear();
      g_opened.clear();
      g_open_result = 0;
    }
    std::string error;
    library = platform::DynamicLibrary::openPath(QZ_AUTH_COMPONENT_PATH, &error);
    ASSERT_TRUE(library) << error;
    configure = Get<decltype(&AuthComponentConfigure)>("AuthComponentConfigure");
    login = Get<decltype(&AuthComponentLogin)>("AuthComponentLogin");
    open_sns = Get<decltype(&AuthComponentOpenSnsLogin)>("AuthComponentOpenSnsLogin");
    set_google = Get<decltype(&AuthComponentSetGoogleCallback)>("AuthComponentSetGoogleCallback");
    set_sns = Get<decltype(&AuthComponentSetSnsCallbacks)>("AuthComponentSetSnsCallbacks");
    ASSERT_TRUE(configure && login && open_sns && set_google && set_sns);
    Configure(provider.authorizeUrl(), 3000);
  }

  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(library->symbol(name));
  }
  void Configure(const std::string& google_url, unsigned timeout_ms) {
    const AuthComponentSettings settings{&Open, google_url.c_str(), timeout_ms};
    ASSERT_EQ(configure(&settings), kAuthOk);
  }
  // Waits until `count` calls were reported; a copy of all of them.
  std::vector<Call> WaitForCalls(size_t count, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return g_calls.size() >= count; });
    return g_calls;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
  }
  std::string LastOpened() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_opened.empty() ? std::string() : g_opened.back();
  }
  size_t OpenedCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_opened.size();
  }
  static std::string Param(const std::string& url, const char* name) {
    return platform::queryValue(platform::urlQuery(url), name).value_or("<none>");
  }
  // A social login address as the launcher builds one for `state`, through the launcher site.
  std::string SnsUrl(const std::string& state) {
    return provider.authorizeUrl() + "?client_id=app&redirect_uri=" +
           platform::percentEncode(provider.baseUrl() + "/Member/OAuth/VOauth2CallBack") +
           "&response_type=code&state=" + platform::percentEncode(state);
  }

  FakeOAuthProvider provider;
  std::unique_ptr<platform::DynamicLibrary> library;
  decltype(&AuthComponentConfigure) configure = nullptr;
  decltype(&AuthComponentLogin) login = nullptr;
  decltype(&AuthComponentOpenSnsLogin) open_sns = nullptr;
  decltype(&AuthComponentSetGoogleCallback) set_google = nullptr;
  decltype(&AuthComponentSetSnsCallbacks) set_sns = nullptr;
};

// True when something accepts connections on `address`:`port`.
bool Accepts(const char* address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return connected;
}

std::uint16_t PortOf(const std::string& redirect) {
  return static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
}

// ---- Google ---------------------------------------------------------------------------------------------

TEST_F(AuthComponent, GoogleLoginEndToEnd) {
  // A code with every character that could break a query or a script.
  provider.setCode("4/0A'\"&=+ \\x\xC3\xA9");
  ASSERT_EQ(set_google(&OnGoogle), kAuthOk);
  ASSERT_EQ(login("client-1.apps.example.com", "", "page-state"), kAuthOk);

  const std::string url = LastOpened();
  ASSERT_EQ(url.rfind(provider.authorizeUrl() + "?", 0), 0u) << url;
  EXPECT_EQ(Param(url, "client_id"), "client-1.apps.example.com");
  EXPECT_EQ(Param(url, "response_type"), "code");
  EXPECT_EQ(Param(url, "scope"), "openid email");
  EXPECT_EQ(Param(url, "state"), "page-state");
  const std::string redirect = Param(url, "redirect_uri");
  ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
  const std::uint16_t port = PortOf(redirect.substr(0, redirect.size() - 1));
  EXPECT_TRUE(Accepts("127.0.0.1", port));
  EXPECT_FALSE(Accepts("127.0.0.2", port)) << "the listener must bind 127.0.0.1 only";

  const qztest::BrowserVisit visit = visitInBrowser(url);
  EXPECT_EQ(visit.status, 200) << visit.error;
  EXPECT_NE(visit.body.find("Sign-in complete"), std::string::npos) << visit.body;
  EXPECT_EQ(WaitForCalls(1), (std::vector<Call>{{"google", {"4/0A'\"&=+ \\x\xC3\xA9", "page-state", ""}}}));
  // One redirect, then the port is closed.
  EXPECT_FALSE(Accepts("127.0.0.1", port));
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(AuthComponent, GoogleLoginWithoutAPageStateGetsARandomOne) {
  ASSERT_EQ(set_google(&OnGoogle), kAuthOk);
  ASSERT_EQ(login("client-1", "", ""), kAuthOk);
  const std::string first = Param(LastOpened(), "state");
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  visitInBrowser(LastOpened());
  EXPECT_EQ(WaitForCalls(1), (std::vector<Call>{{"google", {"code-4711", first, ""}}}));
  ASSERT_EQ(login("client-1", "", ""), kAuthOk);
  EXPECT_NE(Param(LastOpened(), "state"), first);
}

// Logins that end without a code: each reports failure once, with the login's own state.
TEST_F(AuthComponent, FailedLoginsReportOnce) {
  Configure(provider.authorizeUrl(), 400);
  ASSERT_EQ(set_google(&OnGoogle), kAuthOk);
  struct Row {
    FakeOAuthProvider::Mode mode;
    long browser_status;  // what the browser ends on
    const char* error;
  };
  const Row rows[] = {
      {FakeOAuthProvider::Mode::kDeny, 400, "access_denied"},
      // A redirect with another state is refused; the login waits on until its time limit.
      {FakeOAuthProvider::Mode::kWrongState, 400, "timeout"},
      // The user never finishes at the provider.
      {FakeOAuthProvider::Mode::kNoAnswer, 404, "timeout"},
  };
  size_t calls = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    provider.setMode(row.mode);
    const std::string state = "state-" + std::to_string(calls);
    ASSERT_EQ(login("client-1", "", state.c_str()), kAuthOk);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(visitInBrowser(LastOpened()).status, row.browser_status);
    const std::vector<Call> seen = WaitForCalls(++calls);
    ASSERT_EQ(seen.size(), calls);
    EXPECT_EQ(seen.back(), (Call{"google", {"", state, row.error}}));
    if (std::string(row.error) == "timeout") {
      EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(350));
    }
  }
  WaitForCalls(calls + 1, 600);
  EXPECT_EQ(Calls().size(), calls) << "a login was reported twice";
}

TEST_F(AuthComponent, StrayRequestsAndStaleTabsDoNotEndTheLogin) {
  ASSERT_EQ(set_google(&OnGoogle), kAuthOk);
  ASSERT_EQ(login("client-1", "", "the-state"), kAuthOk);
  const std::string redirect = Param(LastOpened(), "redirect_uri");
  // A connection a browser opens and never uses.
  const int idle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(PortOf(redirect.substr(0, redirect.size() - 1)));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

  EXPECT_EQ(visitInBrowser(redirect + "favicon.ico").status, 404);
  EXPECT_EQ(visitInBrowser(redirect + "?code=stolen&state=other-state").status, 400);
  EXPECT_EQ(visitInBrowser(redirect + "?code=stolen").status, 400);
  EXPECT_TRUE(Calls().empty());

  EXPECT_EQ(visitInBrowser(LastOpened()).status, 200);
  EXPECT_EQ(WaitForCalls(1), (std::vector<Call>{{"google", {"code-4711", "the-state", ""}}}));
  ::close(idle);
}

TEST_F(AuthComponent, ANewerLoginReplacesTheWaitingOne) {
  ASSERT_EQ(set_google(&OnGoogle), kAuthOk);
  ASSERT_EQ(login("client-1", "", "first"), kAuthOk);
  const std::string first_url = LastOpened();
  ASSERT_EQ(login("client-1", "", "second"), kAuthOk);
  const std::string second_url = LastOpened();
  EXPECT_EQ(WaitForCalls(1), (std::vector<Call>{{"google", {"", "first", "cancelled"}}}));
  // The first login's browser tab coming back changes nothing; the second completes.
  EXPECT_EQ(visitInBrowser(first_url).status, 400);
  EXPECT_EQ(visitInBrowser(second_url).status, 200);
  EXPECT_EQ(WaitForCalls(2), (std::vector<Call>{{"google", {"", "first", "cancelled"}},
                                                {"google", {"code-4711", "second", ""}}}));
}

// ---- social networks --------------------------------------------------------------------------------------

TEST_F(AuthComponent, SocialLoginThroughTheLauncherSiteOnTheReportedPort) {
  ASSERT_EQ(set_sns(&OnSns, &OnTwitter, &OnPort, "vk", "https://vk.example/"), kAuthOk);
  std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);  // reported before the call returns
  ASSERT_EQ(calls[0].kind, "port");
  EXPECT_EQ(calls[0].texts[0], "vk");
  const auto port = static_cast<std::uint16_t>(std::stoi(calls[0].texts[1]));
  provider.setForwardPort(port);

  ASSERT_EQ(open_sns(SnsUrl("page|state 1").c_str()), kAuthOk);
  EXPECT_EQ(LastOpened(), SnsUrl("page|state 1"));
  const qztest::BrowserVisit visit = visitInBrowser(LastOpened());
  EXPECT_EQ(visit.status, 200);
  EXPECT_EQ(visit.url.rfind("http://127.0.0.1:" + std::to_string(port) + "/?", 0), 0u) << visit.url;
  calls = WaitForCalls(2);
  EXPECT_EQ(calls.back(), (Call{"sns", {"code-4711", "vk", "page|state 1", ""}}));

  // The next login has a new port, which the page learns before the browser opens.
  ASSERT_EQ(open_sns(SnsUrl("again").c_str()), kAuthOk);
  calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].kind, "port");
  EXPECT_NE(calls[2].texts[1], std::to_string(port));
}

TEST_F(AuthComponent, TwitterResultsGoToTheTwitterCallback) {
  ASSERT_EQ(set_sns(&OnSns, &OnTwitter, &OnPort, "twitter", ""), kAuthOk);
  provider.setForwardPort(static_cast<std::uint16_t>(std::stoi(Calls().at(0).texts[1])));
  ASSERT_EQ(open_sns(provider.twitterUrl("tok-1").c_str()), kAuthOk);
  EXPECT_EQ(visitInBrowser(LastOpened()).status, 200);
  EXPECT_EQ(WaitForCalls(2).back(), (Call{"twitter", {"twitter", "tok-1", "code-4711", ""}}));

  provider.setMode(FakeOAuthProvider::Mode::kDeny);
  ASSERT_EQ(open_sns(provider.twitterUrl("tok-2").c_str()), kAuthOk);
  provider.setForwardPort(static_cast<std::uint16_t>(std::stoi(Calls().at(2).texts[1])));
  EXPECT_EQ(visitInBrowser(LastOpened()).status, 400);
  EXPECT_EQ(WaitForCalls(4).back(), (Call{"twitter", {"twitter", "tok-2", "", "access_denied"}}));
}

// ---- refusals ---------------------------------------------------------------------------------------------

TEST_F(AuthComponent, RefusedCallsStartNothing) {
  ASSERT_EQ(set_google(&OnGoogle), kAuthOk);
  EXPECT_EQ(open_sns(SnsUrl("s").c_str()), kAuthNoCallback);  // no social callbacks yet
  EXPECT_EQ(login("", "", "s"), kAuthInvalidArgument);
  EXPECT_EQ(login(nullptr, "", "s"), kAuthInvalidArgument);
  for (const char* endpoint : {"", "file:///etc/passwd", "javascript:alert(1)", "https://"}) {
    Configure(endpoint, 3000);
    EXPECT_EQ(login("client-1", "", "s"), kAuthNotConfigured) << endpoint;
  }
  Configure(provider.authorizeUrl(), 3000);
  ASSERT_EQ(set_sns(&OnSns, &OnTwitter, &OnPort, "naver", ""), kAuthOk);
  for (const std::string& url : {std::string("javascript:alert(1)//?state=s"), std::string("file:///x?state=s"),
                                 std::string("steam://run/1?state=s"), provider.authorizeUrl() + "?client_id=a",
                                 provider.authorizeUrl() + "?state="}) {
    EXPECT_EQ(open_sns(url.c_str()), kAuthInvalidArgument) << url;
  }
  EXPECT_EQ(set_sns(&OnSns, &OnTwitter, &OnPort, "", ""), kAuthInvalidArgument);
  EXPECT_EQ(set_sns(nullptr, &OnTwitter, &OnPort, "vk", ""), kAuthInvalidArgument);
  EXPECT_EQ(OpenedCount(), 0u);

  // An opener that does not take the address: the login never started and reports nothing.
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open_result = -1;
  }
  EXPECT_EQ(login("client-1", "", "s"), kAuthOpenFailed);
  const std::string redirect = Param(LastOpened(), "redirect_uri");
  EXPECT_FALSE(Accepts("127.0.0.1", PortOf(redirect.substr(0, redirect.size() - 1))));
  WaitForCalls(2, 300);
  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "port");  // of the "naver" callbacks
}

}  // namespace
