// The launcher window's Steam side against the store client library's test double (and without
// any library): the hand-over of "Ready" for a Steam launch and without one, the ticket, the second
// game's language with and without "SteamLan.txt", the two-factor question and the ticket callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/steam_api.h"
#include "QZLauncherCEF/cefclient/browser/steam_language.h"
#include "tests/cefclient/RootWindowSandbox.h"
#include "tests/cefclient/SteamDoubleKit.h"
#include "tools/fixtures/TempDir.h"

namespace {

using shelltest::SteamDoubleKit;
using shelltest::WindowSandbox;
using shelltest::WindowSandboxOptions;
using Strings = std::vector<std::string>;

constexpr char kTicketHex[] = "01ab7fe0";  // the double's default ticket

// The page calls this side makes, oldest first.
Strings SteamCalls(WindowSandbox& shell, const std::shared_ptr<client::RootWindowWin>& window) {
  Strings calls;
  for (const std::string& script : shell.Scripts(window)) {
    for (const char* prefix : {"setSteam(", "getLanguage(", "setSteamGuarde("}) {
      if (script.rfind(prefix, 0) == 0) calls.push_back(script);
    }
  }
  return calls;
}

std::string Log(WindowSandbox& shell) { return qztest::readFile(shell.options.box.cwd / "update.log"); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

WindowSandboxOptions SteamLaunch(const wchar_t* title = L"STONEMARROW", const wchar_t* country = L"KR") {
  WindowSandboxOptions options;
  options.title = title;
  options.country = country;
  options.switches = {"--steam"};
  return options;
}

TEST(SteamLanguage, NamesMapToLauncherCodes) {
  const struct {
    const char* name;
    const char* code;
  } rows[] = {
      {"koreana", "KR"}, {"russian", "RU"},    {"french", "FR"},     {"german", "DE"},   {"spanish", "SP"},
      {"latam", "SP"},   {"japanese", "JP"},   {"polish", "PL"},     {"portuguese", "PT"}, {"brazillian", "PT"},
      {"turkish", "TR"}, {"thai", "TH"},       {"schinese", "CH"},   {"tchinese", "TW"}, {"english", "EN"},
      {"brazilian", "EN"}, {"Koreana", "EN"},  {"", "EN"},           {"koreana ", "EN"},
  };
  for (const auto& row : rows) EXPECT_EQ(client::steamLanguageToCode(row.name), row.code) << row.name;
}

// A missing library and a file that is no library are both "not running": every call answers
// no, and a Steam launch tells the page setSteam(false,'').
TEST(SteamApi, MissingOrBrokenLibraryMeansNotRunning) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "libsteam_api.so", "not a shared library");
  const std::filesystem::path paths[] = {{}, dir / "libsteam_api.so"};  // {}: beside the test program
  for (const auto& path : paths) {
    client::SteamApi steam(path);
    EXPECT_FALSE(steam.IsLoaded()) << path;
    EXPECT_TRUE(Has(steam.load_error(), "libsteam_api.so")) << steam.load_error();
    EXPECT_FALSE(steam.IsSteamRunning());
    EXPECT_FALSE(steam.Init());
    EXPECT_FALSE(steam.RestartAppIfNecessary(0));
    EXPECT_EQ(steam.Client(), nullptr);
    EXPECT_EQ(steam.User(), nullptr);
    EXPECT_EQ(steam.Utils(), nullptr);
    std::uint8_t buffer[8] = {};
    std::uint32_t length = 99;
    EXPECT_EQ(steam.GetAuthSessionTicket(buffer, sizeof buffer, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(steam.IsTwoFactorEnabled());
    EXPECT_EQ(steam.GetSteamUILanguage(), "");
  }
}

TEST(SteamState, WithoutAnyLibraryTheSteamLaunchIsNotRunning) {
  for (const wchar_t* title : {L"STONEMARROW", L"CINDERFIELD"}) {
    WindowSandbox shell(SteamLaunch(title, L"NA"));
    auto window = shell.OpenMainWindow();
    window->SendSteamState();
    window->CheckSteamGuard();
    const Strings expected = std::wstring(title) == L"CINDERFIELD"
                                 ? Strings{"setSteam(false,'')", "getLanguage('EN',false)"}  // no Resource.ini
                                 : Strings{"setSteam(false,'')"};
    EXPECT_EQ(SteamCalls(shell, window), expected);
    EXPECT_TRUE(window->steam_launch());
    const std::string log = Log(shell);
    EXPECT_TRUE(Has(log, "Steam library not available")) << log;
    EXPECT_TRUE(Has(log, "Failed InitializeSteam")) << log;
  }
}

TEST(SteamState, NotRunningOrFailingInitSendsSetSteamFalse) {
  const struct {
    bool running;
    bool init_succeeds;
    bool has_user;
    int init_calls;
  } rows[] = {{false, true, true, 0}, {true, false, true, 1}, {true, true, false, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.init_calls);
    SteamDoubleKit steam;
    WindowSandbox shell(SteamLaunch());
    auto window = shell.OpenMainWindow();
    SteamDoubleAnswers answers;
    answers.running = row.running;
    answers.init_succeeds = row.init_succeeds;
    answers.has_user = row.has_user;
    steam.Set(answers);
    window->SendSteamState();
    EXPECT_EQ(SteamCalls(shell, window), Strings{"setSteam(false,'')"});
    const SteamDoubleRecord record = steam.Record();
    EXPECT_EQ(record.restart_calls, 1);
    EXPECT_EQ(record.restart_app_id, 0u);
    EXPECT_EQ(record.init_calls, row.init_calls);
    EXPECT_EQ(record.ticket_requests, 0);
    EXPECT_TRUE(Has(Log(shell), "Failed InitializeSteam"));
  }
}

// Without the "steam" switch Steam is never started and every "Ready" says so.
TEST(SteamState, LaunchWithoutSteamSwitchSendsSetSteamFalseOnEveryReady) {
  SteamDoubleKit steam;
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  window->SendSteamState();
  window->SendSteamState();
  EXPECT_EQ(SteamCalls(shell, window), (Strings{"setSteam(false,'')", "setSteam(false,'')"}));
  EXPECT_FALSE(window->steam_launch());
  EXPECT_EQ(steam.Record().init_calls, 0);
  EXPECT_FALSE(Has(Log(shell), "InitializeSteam"));
}

// The first game takes a ticket and sends setSteam(true, ...) on every "Ready"; the ticket reaches
// the page as hexadecimal text and never the log.
TEST(SteamState, TicketGoesToThePageOnEveryReadyOfTheFirstGame) {
  SteamDoubleKit steam;
  WindowSandbox shell(SteamLaunch());
  auto window = shell.OpenMainWindow();
  window->SendSteamState();
  window->SendSteamState();
  const std::string set_steam = std::string("setSteam(true,'") + kTicketHex + "')";
  EXPECT_EQ(SteamCalls(shell, window), (Strings{set_steam, set_steam}));
  const SteamDoubleRecord record = steam.Record();
  EXPECT_EQ(record.init_calls, 2);
  EXPECT_EQ(record.ticket_requests, 2);
  EXPECT_EQ(record.ticket_capacity, 1024);
  EXPECT_EQ(record.warning_hooks, 2);
  const std::string log = Log(shell);
  for (const char* line : {"Success InitializeSteam", "Steam AuthTicket OK", "SetSteam OK Send SetSteam Start",
                           "Send SetSteam End"}) {
    EXPECT_TRUE(Has(log, line)) << line;
  }
  EXPECT_FALSE(Has(log, kTicketHex));
}

// The store client runs the ticket callback on its own thread, also while "Ready" takes a ticket:
// the page still gets whole tickets (run under the thread sanitizer, the race shows).
TEST(SteamState, TicketCallbackOnAnotherThreadDuringReady) {
  SteamDoubleKit steam;
  WindowSandbox shell(SteamLaunch());
  auto window = shell.OpenMainWindow();
  std::atomic<bool> stop{false};
  std::thread client_thread([&] {
    SteamAuthSessionTicketResponse response{0x2a, 1};
    while (!stop) steam.Dispatch(SteamAuthSessionTicketResponse::kCallbackId, &response);
  });
  for (int i = 0; i < 50; ++i) window->SendSteamState();
  stop = true;
  client_thread.join();
  const Strings calls = SteamCalls(shell, window);
  ASSERT_EQ(calls.size(), 50u);
  for (const std::string& call : calls) EXPECT_EQ(call, std::string("setSteam(true,'") + kTicketHex + "')");
}

TEST(SteamState, InvalidTicketAndOverlongLengths) {
  const struct {
    SteamTicketHandle handle;
    std::uint32_t length;
    const char* log_line;
    std::string call;  // the expected setSteam call; empty: checked by size below
  } rows[] = {
      {0, 2, "Steam AuthTicket Invalid", "setSteam(false,'01ab')"},
      {0, 0, "Steam AuthTicket Invalid", "setSteam(false,'')"},
      // A length past the buffer is cut at the buffer (and the text at 1023 bytes).
      {9, 5000, "Steam AuthTicket OK", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    SteamDoubleKit steam;
    WindowSandbox shell(SteamLaunch());
    auto window = shell.OpenMainWindow();
    SteamDoubleAnswers answers;
    answers.ticket_handle = row.handle;
    answers.ticket_length = row.length;
    steam.Set(answers);
    window->SendSteamState();
    const Strings calls = SteamCalls(shell, window);
    ASSERT_EQ(calls.size(), 1u);
    if (!row.call.empty()) {
      EXPECT_EQ(calls[0], row.call);
    } else {
      EXPECT_EQ(calls[0].size(), std::string("setSteam(true,'')").size() + 2046);
      EXPECT_EQ(calls[0].rfind(std::string("setSteam(true,'") + kTicketHex + "0000", 0), 0u);
    }
    EXPECT_TRUE(Has(Log(shell), row.log_line));
  }
}

// Second game, first Steam start: the client's language goes to "SteamLan.txt", Resource.ini and
// the page; later "Ready"s send no ticket but the Resource.ini language; the next start (file
// present) hands over the ticket and the Resource.ini language.
TEST(SteamState, SecondGameTakesTheClientLanguageOnce) {
  SteamDoubleKit steam;
  WindowSandbox shell(SteamLaunch(L"CINDERFIELD", L"NA"));
  const std::filesystem::path cwd = shell.options.box.cwd;
  qztest::writeFile(cwd / "service.ini", "[SERVICE]\n");  // keeps "SteamLan.txt" at the next start
  SteamDoubleAnswers answers;
  std::snprintf(answers.ui_language, sizeof answers.ui_language, "koreana");
  steam.Set(answers);
  const std::string set_steam = std::string("setSteam(true,'") + kTicketHex + "')";

  auto first = shell.OpenMainWindow();
  first->SendSteamState();
  EXPECT_EQ(SteamCalls(shell, first), (Strings{set_steam, "getLanguage('koreana',true)"}));
  EXPECT_EQ(qztest::readFile(cwd / "SteamLan.txt"), "koreana");
  EXPECT_TRUE(Has(qztest::readFile(cwd / "Resource.ini"), "_KR_"));
  EXPECT_TRUE(Has(Log(shell), "Send Langauge in SteamLan"));

  first->SendSteamState();
  EXPECT_EQ(SteamCalls(shell, first), (Strings{set_steam, "getLanguage('koreana',true)", "getLanguage('KR',false)"}));
  EXPECT_EQ(steam.Record().ticket_requests, 1);

  // The next start: the client now says "german", but the file says the language was taken over.
  std::snprintf(answers.ui_language, sizeof answers.ui_language, "german");
  steam.Set(answers);
  auto next = shell.OpenMainWindow();
  next->SendSteamState();
  EXPECT_EQ(SteamCalls(shell, next), (Strings{set_steam, "getLanguage('KR',false)"}));
  EXPECT_EQ(qztest::readFile(cwd / "SteamLan.txt"), "koreana");
  EXPECT_TRUE(Has(qztest::readFile(cwd / "Resource.ini"), "_KR_"));
  EXPECT_TRUE(Has(Log(shell), "Send Langauge in Resource"));
}

// The client's language name reaches the page only as an escaped literal; an unknown one is "EN".
TEST(SteamState, ClientLanguageIsEscapedForThePage) {
  SteamDoubleKit steam;
  WindowSandbox shell(SteamLaunch(L"CINDERFIELD", L"NA"));
  SteamDoubleAnswers answers;
  std::snprintf(answers.ui_language, sizeof answers.ui_language, "x');alert(1);//");
  steam.Set(answers);
  auto window = shell.OpenMainWindow();
  window->SendSteamState();
  const Strings calls = SteamCalls(shell, window);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "getLanguage('x\\');alert(1);//',true)");
  EXPECT_TRUE(Has(qztest::readFile(shell.options.box.cwd / "Resource.ini"), "_EN_"));
}

// Second game without Steam: the Resource.ini language once; a later failure keeps the ticket
// taken before.
TEST(SteamState, SecondGameWithoutSteamSendsTheResourceLanguageOnce) {
  {
    SteamDoubleKit steam;
    WindowSandbox shell(SteamLaunch(L"CINDERFIELD", L"NA"));
    qztest::writeFile(shell.options.box.cwd / "Resource.ini", "[SERVICE]\nRES = _TW_\n");
    SteamDoubleAnswers answers;
    answers.running = false;
    steam.Set(answers);
    auto window = shell.OpenMainWindow();
    window->SendSteamState();
    window->SendSteamState();
    EXPECT_EQ(SteamCalls(shell, window),
              (Strings{"setSteam(false,'')", "getLanguage('TW',false)", "setSteam(false,'')"}));
  }
  {
    SteamDoubleKit steam;
    WindowSandbox shell(SteamLaunch(L"CINDERFIELD", L"NA"));
    auto window = shell.OpenMainWindow();
    window->SendSteamState();
    SteamDoubleAnswers answers;
    answers.running = false;
    steam.Set(answers);
    window->SendSteamState();
    const Strings calls = SteamCalls(shell, window);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], std::string("setSteam(false,'") + kTicketHex + "')");
  }
}

TEST(SteamState, CheckSteamGuardAnswersOnlyWithAUserInterface) {
  const struct {
    bool steam_switch;
    bool has_user;
    bool two_factor;
    Strings calls;
    const char* log_line;
  } rows[] = {
      {true, true, true, {"setSteamGuarde('1')"}, "Steam TwoFactorEnabled true"},
      {true, true, false, {"setSteamGuarde('0')"}, "Steam TwoFactorEnabled  false"},
      {true, false, true, {}, nullptr},   // no user interface
      {false, true, true, {}, nullptr},   // Steam never started
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.steam_switch << row.has_user << row.two_factor);
    SteamDoubleKit steam;
    WindowSandbox shell(row.steam_switch ? SteamLaunch() : WindowSandboxOptions{});
    SteamDoubleAnswers answers;
    answers.has_user = row.has_user;
    answers.two_factor = row.two_factor;
    steam.Set(answers);
    auto window = shell.OpenMainWindow();
    window->SendSteamState();
    window->CheckSteamGuard();
    Strings guard;
    for (const std::string& call : SteamCalls(shell, window)) {
      if (call.rfind("setSteamGuarde(", 0) == 0) guard.push_back(call);
    }
    EXPECT_EQ(guard, row.calls);
    if (row.log_line) {
      EXPECT_TRUE(Has(Log(shell), row.log_line));
    }
    EXPECT_FALSE(Has(Log(shell), "TwoFactorEnabled") && !row.log_line);
  }
}

// Each window has callback 163 registered while it lives.
TEST(SteamState, TicketCallbackIsRegisteredWhileTheWindowLives) {
  SteamDoubleKit steam;
  EXPECT_EQ(steam.Record().registered, 0);
  {
    WindowSandbox shell(SteamLaunch());
    auto window = shell.OpenMainWindow();
    EXPECT_EQ(steam.Record().registered, 1);
    SteamAuthSessionTicketResponse response{0x2a, 1};
    EXPECT_EQ(steam.Dispatch(SteamAuthSessionTicketResponse::kCallbackId, &response), 1);
    EXPECT_EQ(steam.Dispatch(SteamAuthSessionTicketResponse::kCallbackId + 1, &response), 0);
    EXPECT_TRUE(Has(Log(shell), "GetAuthSessionTicketResponse_t Success"));
  }
  EXPECT_EQ(steam.Record().registered, 0);
  SteamAuthSessionTicketResponse response{0x2a, 1};
  EXPECT_EQ(steam.Dispatch(SteamAuthSessionTicketResponse::kCallbackId, &response), 0);
}

}  // namespace
