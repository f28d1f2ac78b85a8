// The page's request table: every request as the page sends it, what reaches the root window and
// when the page gets its answer; the rules around "Start", "Option" and "Open"; and the whole way
// from a page on the recording engine.
#include <gtest/gtest.h>

#include "QZLauncherCEF/cefclient/browser/launcher_query_handler.h"
#include "QZLauncherCEF/environment/RegionCodes.h"
#include "tests/cefclient/ShellSandbox.h"
#include "tools/fixtures/TempDir.h"

namespace {

using shelltest::CallLog;
using shelltest::ShellSandbox;

// Sends `request` to the handler as the router would; the page's answer is written into the same
// log as the window's calls ("reply(text)" or "fail(code,text)"), so their order shows.
bool Query(const std::string& request, CallLog& log) {
  // A new handler serves each call, so a row's effects can only show through the shared log and
  // the sandbox's windows and options.
  client::LauncherQueryHandler handler;
  auto callback = std::make_shared<engine::QueryCallback>(
      [&log](bool success, int code, const std::string& text) {
        log.push_back(success ? "reply(" + text + ")" : "fail(" + std::to_string(code) + "," + text + ")");
      },
      false, nullptr);
  // The return value is what the rows call "claimed". The unclaimed rows are exactly those
  // answered with fail(-1, "FAIL " followed by the whole request).
  return handler.OnQuery(nullptr, nullptr, 1, request, false, callback);
}

// One request with everything it is expected to cause. claimed stays true unless a row sets it;
// only the last three rows do.
struct Row {
  const char* request;
  std::vector<std::string> expected;  // window calls and the answer, in order
  bool claimed = true;
};

// Order matters in each row. Close, FBClose, Hide, Patch, Cleanup, Open, Start, Ready and the two
// Option* rows answer the page before touching the window. The bare "Option" row and every
// remaining row act on the window first and reply last. Rows with an empty expected list, such as
// "reqSelectServer" or "snsOauthLogin ab", are claimed but never answered.
TEST(LauncherQueryHandler, RequestTable) {
  // Worked arguments. "ServiceINI abc" and "ChangeDisplayMode true" pass 0 because LeadingInt
  // finds no digits. "snsOauthLogin a|b|c" hands only the first two pieces on but echoes the whole
  // text. "EventLog 10" is a single piece, so no flags are set. "PatchNow" matches "Patch" (5
  // characters), drops the 'N' as its separator and leaves "ow". Only the https Open row reaches
  // OpenUrl; the file and javascript rows are echoed and nothing is opened.
  const Row rows[] = {
      {"BindingTest", {"reply()"}},
      {"Cookie abc", {"reply(abc)"}},
      {"Close", {"reply()", "Close(0)"}},
      {"FBClose", {"reply()", "CloseSavingOptions()"}},
      {"Hide", {"reply()", "Minimize()"}},
      {"Patch", {"reply()", "StartPatch()"}},
      {"Cleanup", {"reply()", "StartCleanup()"}},
      {"Open https://www.example.com/news", {"reply(https://www.example.com/news)", "OpenUrl(https://www.example.com/news)"}},
      {"Open file:///etc/passwd", {"reply(file:///etc/passwd)"}},
      {"Open javascript:alert(1)", {"reply(javascript:alert(1))"}},
      {"Start -o A B", {"reply(-o A B)", "SetStartArgument(-o A B)", "StartGame(-o A B)", "Close(0)"}},
      {"Ready", {"reply()", "OnPageReady()"}},
      {"OptionClose", {"reply()", "CloseSavingOptions()"}},
      {"OptionReady", {"reply()", "SendOptions()"}},
      // "Options" is the "Option" row with an empty argument.
      {"Options", {"ApplyOptionLanguage(2,1)", "CloseSavingOptions()", "reply()"}},
      {"Option windowMode=2", {"ApplyOptionLanguage(2,1)", "CloseSavingOptions()", "reply(windowMode=2)"}},
      {"Option windowMode=x", {"fail(-1,FAIL Option windowMode=x)"}},
      {"langChange KR", {"reply(KR)"}},
      {"ServiceINI 3", {"DownloadServiceIniByIndex(3)", "reply(3)"}},
      {"ServiceINI abc", {"DownloadServiceIniByIndex(0)", "reply(abc)"}},
      {"ClientCheck", {"CheckClientRunning()", "reply()"}},
      {"SteamCheck", {"CheckSteamGuard()", "reply()"}},
      {"ChangeDisplayMode 1", {"SetDisplayMode(1)", "reply(1)"}},
      {"ChangeDisplayMode true", {"SetDisplayMode(0)", "reply(true)"}},
      {"selectServer Alpha", {"SelectServer(Alpha)", "reply(Alpha)"}},
      {"SelectServer Beta", {"SelectServerFile(Beta)", "reply(Beta)"}},
      {"SendErrorReport", {"SendErrorReport()", "reply()"}},
      {"pushLauncherKey k-1", {"PushLauncherKey(k-1)", "reply(k-1)"}},
      {"popLauncherKey", {"SendLauncherKey()", "reply()"}},
      {"RequestLanguage", {"SendLanguage()", "reply()"}},
      {"reqSelectServer Gamma", {"DownloadServiceIniForServer(Gamma)", "reply(Gamma)"}},
      {"reqSelectServer", {}},
      {"reqSelectServer ", {}},
      {"GetSelectServer", {"SendSelectedServer()", "reply()"}},
      {"ForceGameClose", {"ForceGameClose()", "reply()"}},
      {"googleLogin g", {"GoogleLogin(g)", "reply(g)"}},
      {"snsOauthLogin a|b|c", {"SnsOAuthLogin(a,b)", "reply(a|b|c)"}},
      {"snsOauthLogin a|b", {"SnsOAuthLogin(a,b)", "reply(a|b)"}},
      {"snsOauthLogin ab", {}},
      {"SetSNSLocalHost 127.0.0.1:5000", {"SetSnsLocalHost(127.0.0.1:5000)", "reply(127.0.0.1:5000)"}},
      {"EventLog 1,0", {"SetEventLogFlags(1,0)", "reply(1,0)"}},
      {"EventLog 10", {"reply(10)"}},
      {"EventLog 1", {"reply(1)"}},
      {"EventLog", {}},
      {"CapsLockToggle", {"SendCapsLockState()", "reply()"}},
      {"ResetUserCache", {"ResetUserCache()", "reply()"}},
      {"deleteSNSCookie https://sns.example", {"DeleteSnsCookies(https://sns.example)", "reply(https://sns.example)"}},
      {"CompleteAccountToken t|e|z", {"CompleteAccountToken(t,e)", "reply(t|e|z)"}},
      {"CompleteAccountToken t", {}},
      // A prefix is followed by one separator of any kind.
      {"PatchNow", {"reply(ow)", "StartPatch()"}},
      {"patch", {"fail(-1,FAIL patch)"}, false},
      {"", {"fail(-1,FAIL )"}, false},
      {"Unknown thing", {"fail(-1,FAIL Unknown thing)"}, false},
  };
  // Each row gets its own sandbox and main window, so no row sees options or windows changed by an
  // earlier one.
  for (const Row& row : rows) {
    ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
    shell.OpenMainWindow();
    CallLog& log = *shell.windows.log;
    // Opening the window writes its own calls into the log; clearing it leaves only what the
    // request causes.
    log.clear();
    EXPECT_EQ(Query(row.request, log), row.claimed) << row.request;
    EXPECT_EQ(log, row.expected) << "request: '" << row.request << "'";
  }
}

// ArgumentOf removes the prefix and one separator, so "Open" and "Open " both yield an empty
// argument. SplitPieces keeps empty pieces, so "|" gives two. LeadingInt skips leading spaces,
// stops at the first non-digit, gives 0 when there is no digit, and clamps an overflow to
// 2147483647.
TEST(LauncherQueryHandler, ArgumentsAndPieces) {
  using H = client::LauncherQueryHandler;
  EXPECT_EQ(H::ArgumentOf("Open https://x", "Open"), "https://x");
  EXPECT_EQ(H::ArgumentOf("Open", "Open"), "");
  EXPECT_EQ(H::ArgumentOf("Open ", "Open"), "");
  EXPECT_EQ(H::SplitPieces("a|b|c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(H::SplitPieces("ab"), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(H::SplitPieces("|"), (std::vector<std::string>{"", ""}));
  struct {
    const char* text;
    int value;
  } numbers[] = {{"3", 3}, {" 42x", 42}, {"-7", -7}, {"abc", 0}, {"", 0}, {"99999999999", 2147483647}};
  for (const auto& n : numbers) EXPECT_EQ(H::LeadingInt(n.text), n.value) << n.text;
}

TEST(LauncherQueryHandler, StartClosesTheWindowsOnlyWhenTheGameStartedAndIsNotKept) {
  struct Case {
    bool game_started;
    bool retain;
    bool closes;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
    auto window = shell.OpenMainWindow();
    window->start_game_result = c.game_started;  // false: the client was out of date, a patch began
    // The option text is name=value pairs, each ended by ':'. Only launcherRetain is set here.
    shell.game_option->parseOptionJson(c.retain ? "launcherRetain=1:" : "launcherRetain=0:");
    CallLog& log = *shell.windows.log;
    log.clear();
    // No argument is given; the case depends only on what StartGame returns and on the retain
    // option.
    Query("Start", log);
    const bool closed = std::find(log.begin(), log.end(), "Close(0)") != log.end();
    EXPECT_EQ(closed, c.closes) << "started " << c.game_started << " retain " << c.retain;
  }
}

// With this other title the answer differs from the table's "Ready" row: the options are sent
// between the reply and OnPageReady.
TEST(LauncherQueryHandler, ReadyOfTheSecondGameSendsTheOptionsFirst) {
  ShellSandbox shell({}, L"KR", L"CINDERFIELD", false);
  shell.OpenMainWindow();
  CallLog& log = *shell.windows.log;
  log.clear();
  Query("Ready", log);
  EXPECT_EQ(log, (CallLog{"reply()", "SendOptions()", "OnPageReady()"}));
}

TEST(LauncherQueryHandler, OptionTextsAreAppliedAndSavedAndAMalformedOneIsNot) {
  ShellSandbox shell;
  shell.OpenMainWindow();
  CallLog log;
  // resolution=0 shows up below as 1920 by 1080. Game values are saved to the game file and
  // launcherRetain to the launcher file.
  Query("Option resolution=0:windowMode=2:graphicOption=5:textureQuality=0:launcherRetain=1:", log);
  const GameOption::Values values = shell.game_option->getValues();
  EXPECT_EQ(values.width, 1920);
  EXPECT_EQ(values.height, 1080);
  EXPECT_EQ(values.windowed, 2);
  EXPECT_EQ(values.graphicOption, 5);
  EXPECT_TRUE(values.launcherRetain);
  const std::string saved = qztest::readFile(shell.options.gameFile());
  EXPECT_NE(saved.find("windowed = 2\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("graphicOption = 5\n"), std::string::npos) << saved;
  EXPECT_NE(qztest::readFile(shell.options.launcherFile()).find("launcherRetain = 1\n"), std::string::npos);

  // A value that is not a number: the page hears of it and the files keep the earlier choice.
  log.clear();
  // resolution=1 is valid on its own, but windowMode=one makes the whole text fail. The width
  // saved earlier (1920) stays, so nothing of a rejected text is applied.
  Query("Option resolution=1:windowMode=one:", log);
  EXPECT_EQ(log, (CallLog{"fail(-1,FAIL Option resolution=1:windowMode=one:)"}));
  EXPECT_NE(qztest::readFile(shell.options.gameFile()).find("width = 1920\n"), std::string::npos);
}

TEST(LauncherQueryHandler, DisplayModeAndLanguageRequestsChangeTheOptions) {
  ShellSandbox shell({}, L"NA");
  shell.OpenMainWindow();
  CallLog log;
  Query("ChangeDisplayMode 1", log);
  EXPECT_TRUE(shell.game_option->getLauncherMiniMode());
  EXPECT_NE(qztest::readFile(shell.options.launcherFile()).find("launcherMiniMode = 1\n"), std::string::npos);
  Query("ChangeDisplayMode 0", log);
  EXPECT_FALSE(shell.game_option->getLauncherMiniMode());

  // The resource ini gets the "_DE_" piece that ResourceLanguageOfText reads back as "DE".
  Query("langChange DE", log);
  EXPECT_EQ(shell.game_option->getLauncherResourceType(), 7);
  EXPECT_NE(qztest::readFile(shell.options.resourceIni()).find("_DE_"), std::string::npos);
}

// No window is opened. Each request still gets the same reply as in the table, and "Start x"
// closes nothing.
TEST(LauncherQueryHandler, WithoutAnyWindowTheAnswersStillCome) {
  ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
  CallLog log;
  for (const char* request : {"Patch", "ServiceINI 2", "Start x", "snsOauthLogin a|b"}) Query(request, log);
  EXPECT_EQ(log, (CallLog{"reply()", "reply(2)", "reply(x)", "reply(a|b)"}));
}

// The whole way on the recording engine: the page's query goes through the client handler's
// router to the table and on to the window; a page of another origin gets no answer from it.
TEST(LauncherQueryHandler, PageQueriesReachTheWindowThroughTheClientHandler) {
  ShellSandbox shell;
  auto window = shell.OpenMainWindow();
  auto browser = shell.BrowserOf(window);
  ASSERT_TRUE(browser);
  window->shared_log()->clear();
  // PageQuery goes through the client handler's router instead of calling OnQuery directly, so
  // this checks the routing as well as the table.
  auto answer = browser->PageQuery("Patch");
  ASSERT_TRUE(answer->answered());
  EXPECT_TRUE(answer->answers[0].success);
  EXPECT_EQ(window->log(), (CallLog{"StartPatch()"}));

  // After moving to another origin the same request gets the unclaimed-request answer, and the
  // window log keeps only the earlier StartPatch().
  ASSERT_TRUE(browser->Navigate("https://foreign.example/page.html"));
  auto foreign = browser->PageQuery("Patch");
  ASSERT_TRUE(foreign->answered());
  EXPECT_FALSE(foreign->answers[0].success);
  EXPECT_EQ(foreign->answers[0].text, "FAIL Patch");
  EXPECT_EQ(window->log().size(), 1u);
}

}  // namespace
