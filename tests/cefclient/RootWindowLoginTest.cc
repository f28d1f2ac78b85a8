// The root window's social and OAuth logins on the recording engine with the built sign-in
// component and a fake provider on loopback (the engine's desktop handler records the address;
// the test plays the browser): each login's page call with the arguments in their order (texts
// escaped), the VK address by country, service and launcher site, the providers outside the
// lists, a missing component, a window closed before its result and a second window's login.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/UrlQuery.h"
#include "QZLauncherCEF/cefclient/browser/stand_ins.h"
#include "tests/cefclient/RootWindowSandbox.h"
#include "tests/support/FakeOAuthProvider.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qztest::FakeOAuthProvider;
using qztest::visitInBrowser;
using shelltest::WindowSandbox;
using shelltest::WindowSandboxOptions;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const fs::path kStandIns = fs::path(QZ_BINARY_DIR) / "bin";

// Restores the stand-ins' folder at the end of a test.
struct ScopedStandInFolder {
  explicit ScopedStandInFolder(const fs::path& folder) { client::SetStandInFolderForTest(folder); }
  ~ScopedStandInFolder() { client::SetStandInFolderForTest({}); }
};

// "{site}" in the launcher sites stands for the fake provider's address.
struct LoginSetup {
  // The defaults give a RU launcher on the LIVE service whose site is the fake provider's root. A
  // test changes one field with a designated initializer and keeps the rest.
  const wchar_t* country = L"RU";
  std::string service = "LIVE";
  std::string launcher_url = "{site}";
  std::string alpha_url = "{site}/alpha";
  // Kept as text because it goes straight into the config line. The failure test lowers it to 300
  // so the no-answer login ends quickly.
  std::string timeout_ms = "3000";
};

std::string Site(std::string url, const std::string& site) {
  const size_t at = url.find("{site}");
  return at == std::string::npos ? url : url.replace(at, 6, site);
}

// A launcher window whose login settings point at the fake provider.
struct LoginShell {
  explicit LoginShell(const LoginSetup& setup = {}, const fs::path& stand_ins = kStandIns)
      : folder(stand_ins),
        shell(WindowSandboxOptions{
            .country = setup.country,
            .config_lines = "SERVICE=" + setup.service + "\nLAUNCHER_URL=" + Site(setup.launcher_url, provider.baseUrl()) +
                            "\nLOGIN_TIMEOUT_MS=" + setup.timeout_ms + "\n[GOOGLE]\nAUTH_URL=" + provider.authorizeUrl() +
                            "\nCLIENT_ID=client-1.apps.example.com\n[VK]\nAUTH_URL=" + provider.authorizeUrl() +
                            "\nAPP_ID=vk-app\nHOME=https://vk.example/\nALPHA_LAUNCHER_URL=" + Site(setup.alpha_url, provider.baseUrl()) +
                            "\n[TWITTER]\nHOME=https://twitter.example/\n"}) {
    // Registered before the window opens, so the ALPHA rows can redirect below "/alpha" on the
    // fake provider.
    provider.addLauncherSite("/alpha");
    window = shell.OpenMainWindow();
  }

  // The page's scripts of `w` after the first `skip`, once `count` of them ran (or the wait ends).
  Strings NewScripts(const std::shared_ptr<client::RootWindowWin>& w, size_t skip, size_t count = 1) {
    // Each pass pumps the message loop, because page calls only arrive through it. Polling stops
    // at 5 seconds even if fewer scripts came, so a missing call shows as a wrong list, not a
    // hang.
    const auto until = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      shell.Pump();
      const Strings all = shell.Scripts(w);
      // Returns everything after `skip`, which may be more than `count`. With `count` 0 it returns
      // after one pump, which the tests use to check that nothing arrived. std::min keeps a `skip`
      // beyond the list from making an invalid iterator. Example: skip 3, count 1 and 5 scripts
      // returns the last 2.
      if (all.size() >= skip + count || Clock::now() > until) return Strings(all.begin() + std::min(skip, all.size()), all.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Strings NewScripts(size_t skip, size_t count = 1) { return NewScripts(window, skip, count); }
  size_t ScriptCount() { return shell.Scripts(window).size(); }
  // The addresses the engine's desktop handler was asked to open, in order. The tests pass them to
  // visitInBrowser in place of a real browser.
  const std::vector<std::string>& Opened() { return shell.fake.external_url_requests(); }
  // The launcher's log in the sandbox's working folder, read fresh on each call.
  std::string Log() const { return qztest::readFile(shell.options.box.cwd / "update.log"); }
  // The port of the last "setSnsLoginPort" among `scripts`.
  static std::uint16_t PortIn(const Strings& scripts) {
    // Searches from the end, so the latest port wins. rfind with position 0 only matches at the
    // start, so it works as a starts-with test.
    for (auto s = scripts.rbegin(); s != scripts.rend(); ++s) {
      if (s->rfind("setSnsLoginPort(", 0) == 0) {
        const size_t start = s->rfind(",'") + 2;
        // Takes the text after the last ",'" and drops the closing "')".
        // "setSnsLoginPort('vk','51234')" yields "51234". std::stoi throws if that text is not a
        // number.
        return static_cast<std::uint16_t>(std::stoi(s->substr(start, s->size() - start - 2)));
      }
    }
    // No port call found. The VK test asserts against this 0.
    return 0;
  }

  FakeOAuthProvider provider;
  ScopedStandInFolder folder;
  WindowSandbox shell;
  std::shared_ptr<client::RootWindowWin> window;
};

// ---- whole logins ------------------------------------------------------------------------------------------

TEST(RootWindowLogin, GoogleLoginReachesThePageInItsOrder) {
  LoginShell s;
  // The code holds a quote, a newline and "</script>". The expected page call below shows the
  // quote and newline escaped while the tag text stays as written.
  s.provider.setCode("c'0\nde</script>");
  // Scripts already on the page from opening it are skipped, so only the login's own call is
  // compared.
  const size_t before = s.ScriptCount();
  s.window->GoogleLogin("page-state");
  ASSERT_EQ(s.Opened().size(), 1u);
  const std::string url = s.Opened()[0];
  // The opened address must begin with the configured authorize address and the GOOGLE CLIENT_ID
  // as the first parameter.
  EXPECT_EQ(url.rfind(s.provider.authorizeUrl() + "?client_id=client-1.apps.example.com&", 0), 0u) << url;
  // Visiting plays the browser. The provider answers, and its redirect carries the code back to
  // the component.
  EXPECT_EQ(visitInBrowser(url).status, 200);
  EXPECT_EQ(s.NewScripts(before), (Strings{"googleOAuthBack('page-state','c\\'0\\nde</script>','')"}));
  const std::string log = s.Log();
  EXPECT_NE(log.find("Google login finished"), std::string::npos) << log;
  // The login's code must not appear in the log, only the finished message.
  EXPECT_EQ(log.find("c'0"), std::string::npos) << "the code reached the log";
}

TEST(RootWindowLogin, VkLoginThroughTheLauncherSite) {
  LoginShell s;
  const size_t before = s.ScriptCount();
  // The page first learns the loopback port for VK through setSnsLoginPort. The launcher site
  // needs that port before a login can hand its answer over.
  s.window->SetSnsLocalHost("vk");
  Strings scripts = s.NewScripts(before);
  const std::uint16_t port = LoginShell::PortIn(scripts);
  ASSERT_NE(port, 0) << ::testing::PrintToString(scripts);
  EXPECT_EQ(scripts, (Strings{"setSnsLoginPort('vk','" + std::to_string(port) + "')"}));
  // Tells the fake launcher site which port to forward the provider's answer to.
  s.provider.setForwardPort(port);

  s.window->SnsOAuthLogin("st-1", "vk");
  ASSERT_EQ(s.Opened().size(), 1u);
  EXPECT_EQ(visitInBrowser(s.Opened()[0]).status, 200);
  // The launcher site got the provider's answer and handed it to the launcher's port.
  ASSERT_EQ(s.provider.server().requestsFor("/Member/OAuth/VOauth2CallBack").size(), 1u);
  // before + 1 skips the setSnsLoginPort call. The arguments run provider, code, the page's state,
  // then an empty error.
  EXPECT_EQ(s.NewScripts(before + 1), (Strings{"snsOAuthBack('vk','code-4711','st-1','')"}));
}

TEST(RootWindowLogin, TwitterAddressPassesUnchangedAndItsResultKeepsItsOrder) {
  // A JP launcher. The Twitter address is opened exactly as the page gave it, extra "&lang=ja"
  // included.
  LoginShell s(LoginSetup{.country = L"JP"});
  const size_t before = s.ScriptCount();
  s.window->SetSnsLocalHost("twitter");
  s.provider.setForwardPort(LoginShell::PortIn(s.NewScripts(before)));
  const std::string address = s.provider.twitterUrl("tok-1") + "&lang=ja";
  s.window->SnsOAuthLogin(address, "twitter");
  ASSERT_EQ(s.Opened(), Strings{address});
  EXPECT_EQ(visitInBrowser(address).status, 200);
  // Twitter's call orders its arguments provider, token, code, error, which differs from
  // snsOAuthBack.
  EXPECT_EQ(s.NewScripts(before + 1), (Strings{"twitterOAuthBack('twitter','tok-1','code-4711','')"}));
}

TEST(RootWindowLogin, FailedLoginsReachThePageAsFailures) {
  LoginShell s(LoginSetup{.timeout_ms = "300"});
  size_t before = s.ScriptCount();
  s.provider.setMode(FakeOAuthProvider::Mode::kDeny);
  s.window->GoogleLogin("g1");
  // Only the visit matters here. Its status is not checked because the provider refuses.
  visitInBrowser(s.Opened().back());
  EXPECT_EQ(s.NewScripts(before), (Strings{"googleOAuthBack('g1','','access_denied')"}));

  // Reset so the second login's call is compared alone.
  before = s.ScriptCount();
  s.provider.setMode(FakeOAuthProvider::Mode::kNoAnswer);
  s.window->GoogleLogin("g2");
  visitInBrowser(s.Opened().back());
  // With no answer from the provider, the 300 ms login timeout ends the login and the page gets
  // 'timeout' as the error.
  EXPECT_EQ(s.NewScripts(before), (Strings{"googleOAuthBack('g2','','timeout')"}));
  EXPECT_NE(s.Log().find("Google login failed: timeout"), std::string::npos);
}

// ---- the VK address ------------------------------------------------------------------------------------------

TEST(RootWindowLogin, VkAddressByCountryServiceAndSite) {
  struct Row {
    const char* name;
    LoginSetup setup;
    std::string redirect;  // below the site; empty: no address is opened
    std::string page_call;  // the result on the page; empty: none
  };
  // The page gets the state "a&b c" unescaped, while the opened address carries it
  // percent-encoded.
  const std::string signed_in = "snsOAuthBack('vk','code-4711','a&b c','')";
  const std::string failed = "snsOAuthBack('vk','','a&b c','unavailable')";
  // The first two rows show that a trailing slash on the site is neither doubled nor required.
  // ALPHA takes ALPHA_LAUNCHER_URL, not LAUNCHER_URL. A KR launcher neither opens an address nor
  // answers the page. A missing or non-web site, or ALPHA without its own site, opens nothing and
  // answers 'unavailable'.
  const Row rows[] = {
      {"site without slash gets one", {.launcher_url = "{site}"}, "/Member/OAuth/VOauth2CallBack", signed_in},
      {"site with slash", {.launcher_url = "{site}/"}, "/Member/OAuth/VOauth2CallBack", signed_in},
      {"ALPHA uses its own site", {.service = "ALPHA", .launcher_url = "https://launcher.example.com/"},
       "/alpha/Member/OAuth/VOauth2CallBack", signed_in},
      {"other country: nothing at all", {.country = L"KR"}, "", ""},
      {"no launcher site", {.launcher_url = ""}, "", failed},
      {"launcher site not a web address", {.launcher_url = "file:///opt/site"}, "", failed},
      {"ALPHA without its site", {.service = "ALPHA", .alpha_url = ""}, "", failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh shell per row, so the opened list and the scripts start empty for each row.
    LoginShell s(row.setup);
    const size_t before = s.ScriptCount();
    s.window->SetSnsLocalHost("vk");
    s.provider.setForwardPort(LoginShell::PortIn(s.NewScripts(before)));
    s.window->SnsOAuthLogin("a&b c", "vk");
    if (row.redirect.empty()) {
      EXPECT_TRUE(s.Opened().empty());
    } else {
      // The expected parameter order: client_id from APP_ID, redirect_uri (the site plus the row's
      // path, percent-encoded), display, scope, response_type, then the encoded state.
      ASSERT_EQ(s.Opened(), Strings{s.provider.authorizeUrl() + "?client_id=vk-app&redirect_uri=" +
                                    platform::percentEncode(s.provider.baseUrl() + row.redirect) +
                                    "&display=page&scope=email&response_type=code&state=a%26b%20c"});
      EXPECT_EQ(visitInBrowser(s.Opened()[0]).status, 200);
    }
    // With no expected call, count 0 returns after one pump instead of waiting out the 5 seconds.
    const Strings scripts = s.NewScripts(before + 1, row.page_call.empty() ? 0 : 1);
    EXPECT_EQ(scripts, row.page_call.empty() ? Strings{} : Strings{row.page_call});
  }
}

TEST(RootWindowLogin, ProvidersOutsideTheListsDoNothing) {
  LoginShell s;
  const size_t before = s.ScriptCount();
  const std::string address = s.provider.authorizeUrl() + "?state=s";
  // Names are matched exactly. "VK" in capitals and "google" through the social-network calls both
  // count as unlisted, as do "Naver", "github" and the empty name.
  for (const char* provider : {"google", "VK", "Naver", "github", ""}) {
    s.window->SnsOAuthLogin(address, provider);
    s.window->SetSnsLocalHost(provider);
  }
  EXPECT_TRUE(s.Opened().empty());
  EXPECT_TRUE(s.NewScripts(before, 0).empty());
  // Unlisted names leave no "[LOGIN]" line in the log at all.
  EXPECT_EQ(s.Log().find("[LOGIN]"), std::string::npos);

  // A listed provider whose page text is no web address: the component opens nothing.
  s.window->SetSnsLocalHost("naver");
  // "naver" is listed, but a javascript: text is no web address. The component opens nothing and
  // reports 'unavailable', still returning the state taken from "?state=s".
  s.window->SnsOAuthLogin("javascript:alert(1)//?state=s", "naver");
  EXPECT_TRUE(s.Opened().empty());
  // The two new scripts are naver's port call first, then the failure.
  const Strings scripts = s.NewScripts(before, 2);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[1], "snsOAuthBack('naver','','s','unavailable')");
}

// ---- what can go wrong around the component ------------------------------------------------------------------

TEST(RootWindowLogin, AMissingComponentIsLoggedAndThePageLearnsTheLoginFailed) {
  qztest::TempDir empty;
  LoginShell s(LoginSetup{}, empty.path());
  const size_t before = s.ScriptCount();
  s.window->GoogleLogin("g");
  s.window->SetSnsLocalHost("vk");
  s.window->SetSnsLocalHost("twitter");
  s.window->SnsOAuthLogin("v", "vk");
  // Every call still answers the page, in call order, with 'unavailable'. The port calls come back
  // as results with empty values. The failed VK login keeps its state 'v'.
  EXPECT_EQ(s.NewScripts(before, 4), (Strings{"googleOAuthBack('g','','unavailable')",
                                              "snsOAuthBack('vk','','','unavailable')",
                                              "twitterOAuthBack('twitter','','','unavailable')",
                                              "snsOAuthBack('vk','','v','unavailable')"}));
  EXPECT_NE(s.Log().find("the sign-in component is missing"), std::string::npos);
  EXPECT_TRUE(s.Opened().empty());
  // Nothing is asked, nothing installed, and the launcher goes on.
  EXPECT_TRUE(s.shell.prompt->requests().empty());
  EXPECT_EQ(s.shell.fake.quit_count(), 0);
  EXPECT_EQ(s.shell.manager().GetWindows().size(), 1u);
}

TEST(RootWindowLogin, AResultAfterItsWindowClosedFindsNoWindow) {
  LoginShell s;
  s.window->GoogleLogin("g");
  const std::string address = s.Opened().at(0);
  // Close(true) plus a pump removes the window from the manager. Dropping the test's and the
  // sandbox's references then must destroy it, which the weak pointer checks.
  s.window->Close(true);
  s.shell.Pump();
  ASSERT_TRUE(s.shell.manager().GetWindows().empty());
  std::weak_ptr<client::RootWindowWin> gone = s.window;
  s.window.reset();
  s.shell.windows.clear();
  s.shell.Pump();
  ASSERT_TRUE(gone.expired());

  // The provider's answer only arrives after the window is gone. The log is polled for up to 5
  // seconds for the message that no window took the result.
  EXPECT_EQ(visitInBrowser(address).status, 200);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (s.Log().find("came after its window was closed") == std::string::npos && Clock::now() < until) {
    s.shell.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(s.Log().find("came after its window was closed"), std::string::npos);
  // One more pump, so whatever the late result queued runs before the sandbox is torn down.
  s.shell.Pump();
}

TEST(RootWindowLogin, ALoginFromAnotherWindowTakesTheResults) {
  LoginShell s;
  // A second main window in the same launcher. Its login starts after the first one's.
  auto second = s.shell.OpenMainWindow();
  const size_t first_before = s.ScriptCount();
  const size_t second_before = s.shell.Scripts(second).size();
  s.window->GoogleLogin("from-first");
  second->GoogleLogin("from-second");
  // The last opened address belongs to the second login.
  EXPECT_EQ(visitInBrowser(s.Opened().back()).status, 200);
  // Both results reach the window whose login came last. The first login ends as 'cancelled'
  // there, and the first window's page gets nothing.
  EXPECT_EQ(s.NewScripts(second, second_before, 2),
            (Strings{"googleOAuthBack('from-first','','cancelled')", "googleOAuthBack('from-second','code-4711','')"}));
  EXPECT_TRUE(s.NewScripts(first_before, 0).empty());
}

}  // namespace
