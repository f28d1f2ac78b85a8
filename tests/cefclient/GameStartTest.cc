// The game start and the game's processes: the argument vector the game gets from the page's
// argument, "Start" with the demo game installed as "bin64/stonemarrow64.exe" (arguments, working
// folder, telemetry, the running-game rule, the up-to-date check, the failures), the forced game
// close with its question, and the launcher's end of its own processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/ProcessStarter.h"
#include "QZLauncherCEF/cefclient/browser/game_command_line.h"
#include "QZLauncherCEF/cefclient/browser/game_processes.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "tests/cefclient/PatchWindowSandbox.h"
#include "tests/support/DemoGame.h"
#include "tests/support/FakeProcessTable.h"

namespace {

namespace fs = std::filesystem;
using shelltest::PatchWindowOptions;
using shelltest::PatchWindowSandbox;
using Args = std::vector<std::string>;

// True when any record has the id and its body contains `text`; the default empty text matches
// every body, since find("") returns 0.
bool HasTelemetry(const qztest::TelemetryRecorder& telemetry, int id, const std::wstring& text = L"") {
  for (const auto& record : telemetry.records()) {
    if (record.id == id && record.body.find(text) != std::wstring::npos) return true;
  }
  return false;
}

// Reads the patch thread's shared state, which persists across the window's calls.
bool RunFailed() { return client::RootWindowWin::GetPatchThreadState().patch_failed; }

// The whole update.log of the sandbox's game folder, read fresh on each call.
std::string Log(const PatchWindowSandbox& sb) { return qztest::readFile(sb.game() / "update.log"); }

// The demo game in a sandbox's game folder, stopped at the end of the test.
struct InstalledGame {
  explicit InstalledGame(const fs::path& game) : folder(game / "bin64") { qztest::installDemoGame(game); }
  // Stops every pid that WaitForRun recorded, so a failed assertion leaves no demo game running.
  ~InstalledGame() { Stop(); }
  // Starts it as the user would, outside the launcher.
  int StartByHand() {
    // Started outside the launcher, with bin64 as its working folder; 0 means the start failed.
    // The pid is recorded only when WaitForRun sees the run.
    const auto started = platform::startProcess(folder / "stonemarrow64.exe", {}, folder);
    return started.started ? started.pid : 0;
  }
  // Waits for the demo game's run record and keeps its pid. Removing demogame-run.txt means a
  // later wait or an absence check concerns only a later start.
  std::optional<qztest::DemoGameRun> WaitForRun() {
    auto run = qztest::waitForDemoGame(folder);
    if (run) pids.push_back(run->pid);
    fs::remove(folder / "demogame-run.txt");
    return run;
  }
  void Stop() {
    for (int pid : pids) qztest::stopDemoGame(pid);
    pids.clear();
  }
  fs::path folder;
  std::vector<int> pids;
};

// The tail is " " + argument, plus " --origin=steam" for Steam, so even an empty argument leaves a
// space. Splitting it keeps quoted spaces, turns a doubled backslash before a quote into one, and
// turns \" into a quote. An unclosed quote swallows the rest, Steam flag included, and shell
// characters stay plain arguments. An embedded NUL ends the argument, and the executable is always
// bin64/stonemarrow64.exe.
TEST(GameStart, ThePagesArgumentBecomesArgumentsAndNeverAProgram) {
  struct Row {
    std::string argument;
    bool steam;
    std::string tail;
    Args args;  // after the executable path
  } rows[] = {
      {"A B", false, " A B", {"A", "B"}},
      {"A B", true, " A B --origin=steam", {"A", "B", "--origin=steam"}},
      {"", false, " ", {}},
      {"", true, "  --origin=steam", {"--origin=steam"}},
      {R"(-user "John Smith" -x)", false, R"( -user "John Smith" -x)", {"-user", "John Smith", "-x"}},
      {R"(-path "C:\Games\\" -q)", false, R"( -path "C:\Games\\" -q)", {"-path", R"(C:\Games\)", "-q"}},
      {R"(say \"hi\")", false, R"( say \"hi\")", {"say", R"("hi")"}},
      {R"(-t "open)", true, R"( -t "open --origin=steam)", {"-t", "open --origin=steam"}},
      {"; rm -rf / && calc.exe", false, " ; rm -rf / && calc.exe", {";", "rm", "-rf", "/", "&&", "calc.exe"}},
      {std::string("-a\0-b", 5), false, " -a", {"-a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    const std::string tail = client::BuildGameCommandLineTail(row.argument, row.steam);
    EXPECT_EQ(tail, row.tail);
    Args expected{"bin64/stonemarrow64.exe"};
    expected.insert(expected.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(client::BuildGameArguments(tail), expected);
  }
}

TEST(GameStart, StartsTheGameInBin64WithItsArguments) {
  PatchWindowSandbox sb({.client_version = 103, .switches = {"--steam"}});
  InstalledGame game(sb.game());
  // Version 103 with the "--steam" switch: the game is up to date and gets the Steam origin flag
  // last.
  EXPECT_TRUE(sb.window->StartGame(R"(-lang EN "two words")"));
  const auto run = game.WaitForRun();
  ASSERT_TRUE(run) << "the game did not start";
  EXPECT_EQ(run->args, (Args{"bin64/stonemarrow64.exe", "-lang", "EN", "two words", "--origin=steam"}));
  // The game runs with its own bin64 folder, canonicalized, as working folder.
  EXPECT_EQ(run->cwd, fs::canonical(game.folder).string());
  EXPECT_TRUE(HasTelemetry(sb.shell->telemetry, eTelemetry_StartGame));
  EXPECT_NE(Log(sb).find("Start Game!"), std::string::npos);
  // The launcher window was minimized exactly once for the start.
  EXPECT_TRUE(std::count(sb.shell->kit.log->begin(), sb.shell->kit.log->end(), "Show(minimized)") == 1);
  // It runs now: "ClientCheck" says so, and "Start" does not start a second one.
  sb.window->CheckClientRunning();
  // CheckClientRunning now finds the game and tells the page.
  EXPECT_EQ(sb.Scripts().back(), "alreadyRun( 1)");
  // A second start is refused while the game runs, and update.log records why.
  EXPECT_FALSE(sb.window->StartGame(""));
  EXPECT_NE(Log(sb).find("stonemarrow64.exe Process is already running."), std::string::npos);
}

TEST(GameStart, ARunningGameBlocksStartUnlessTheQaOverrideIsSet) {
  struct Row {
    std::string qa_test;
    bool starts;
  } rows[] = {{"", false}, {"ignoreRunningGame = 1\n", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.qa_test);
    PatchWindowSandbox sb({.client_version = 103, .qa_test = row.qa_test});
    InstalledGame game(sb.game());
    // Started by hand and waited for, so the game surely runs before StartGame checks for it.
    ASSERT_GT(game.StartByHand(), 0);
    ASSERT_TRUE(game.WaitForRun());
    EXPECT_EQ(sb.window->StartGame("-x"), row.starts);
    if (row.starts) {
      const auto second = game.WaitForRun();
      ASSERT_TRUE(second);
      EXPECT_EQ(second->args, (Args{"bin64/stonemarrow64.exe", "-x"}));
    } else {
      // WaitForRun removed the earlier run file, so its absence means StartGame started nothing.
      EXPECT_FALSE(fs::exists(game.folder / "demogame-run.txt"));
      EXPECT_TRUE(sb.Scripts().empty());  // no message; the page asks with "ClientCheck"
    }
  }
}

// With client version 101, StartGame refuses and instead tells the page setPatchButtonState(2)
// first; the patch run it starts brings the game to 103, and no game or start telemetry follows.
TEST(GameStart, AnOutOfDateClientIsPatchedInstead) {
  PatchWindowSandbox sb({.client_version = 101});
  InstalledGame game(sb.game());
  EXPECT_FALSE(sb.window->StartGame("-x"));
  EXPECT_EQ(sb.Scripts().at(0), "setPatchButtonState(2)");
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_TRUE(sb.GameIsAt(103));
  EXPECT_FALSE(fs::exists(game.folder / "demogame-run.txt"));
  EXPECT_FALSE(HasTelemetry(sb.shell->telemetry, eTelemetry_StartGame));
}

// While a run writes the game folder, "Start" neither compares versions nor starts the game: the
// page hears that the run goes on.
TEST(GameStart, StartDuringARunStartsNothing) {
  PatchWindowSandbox sb({.client_version = 103});
  InstalledGame game(sb.game());
  // At 20 bytes per second the version request keeps the run busy while StartGame is called.
  qztest::HttpFault slow;
  slow.throttleBytesPerSecond = 20;
  sb.server.setFault("/client_version", slow);
  sb.window->StartPatch();
  // Clears StartPatch's scripts, so only StartGame's output is compared.
  sb.ClearScripts();
  EXPECT_FALSE(sb.window->StartGame("-x"));
  EXPECT_EQ(sb.Scripts(), std::vector<std::string>{"setPatchButtonState(2)"});
  sb.server.clearFaults();
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_FALSE(fs::exists(game.folder / "demogame-run.txt"));
  // Letting the run finish shows that the refused start did not make it fail.
  EXPECT_FALSE(RunFailed());
}

// Shared by the silent and the normal case. A missing game sends PatcherError telemetry naming the
// failed open and the path. In normal mode it asks once, with caption "error" and two texts joined
// by CRLF; silent mode shows nothing, and the window stays open either way.
void ExpectMissingGameReported(bool silent) {
  PatchWindowSandbox sb({.client_version = 103});
  sb.shell->config().setSilentMode(silent);
  EXPECT_FALSE(sb.window->StartGame("-x"));
  EXPECT_TRUE(HasTelemetry(sb.shell->telemetry, eTelemetry_PatcherError, L"_wfopen(executeFilename.c_str()"));
  EXPECT_TRUE(HasTelemetry(sb.shell->telemetry, eTelemetry_PatcherError, L"bin64/stonemarrow64.exe"));
  const auto prompts = sb.shell->prompt->requests();
  if (silent) {
    EXPECT_TRUE(prompts.empty());
  } else {
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].caption, L"error");
    EXPECT_EQ(prompts[0].text, L"UI2\r\nUI40");
  }
  EXPECT_NE(sb.window->GetWindowHandle(), 0u);  // the window stays
}

TEST(GameStart, AMissingGameReportsTelemetryAndShowsTheTwoTexts) { ExpectMissingGameReported(false); }
TEST(GameStart, AMissingGameInSilentModeShowsNothing) { ExpectMissingGameReported(true); }

// A game file that cannot be run: the start's own failure, whose report never shows the token.
TEST(GameStart, AGameThatCannotRunReportsTheCommandLineWithoutTheToken) {
  PatchWindowSandbox sb({.client_version = 103});
  sb.shell->config().setLaunchToken("_tokenSECRET42");
  InstalledGame game(sb.game());
  // The file exists but cannot be executed without its execute bit, so the process start itself
  // fails.
  fs::permissions(game.folder / "stonemarrow64.exe", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  EXPECT_FALSE(sb.window->StartGame("-token _tokenSECRET42 -x"));
  // The telemetry names the failed call and the command line from the executable path on, yet
  // neither any record nor update.log contains the token's value.
  EXPECT_TRUE(HasTelemetry(sb.shell->telemetry, eTelemetry_PatcherError, L"CreateProcessW( 0,"));
  EXPECT_TRUE(HasTelemetry(sb.shell->telemetry, eTelemetry_PatcherError, L"bin64/stonemarrow64.exe -token"));
  for (const auto& record : sb.shell->telemetry.records()) {
    EXPECT_EQ(record.body.find(L"SECRET42"), std::wstring::npos);
  }
  EXPECT_EQ(Log(sb).find("SECRET42"), std::string::npos);
  EXPECT_EQ(sb.shell->prompt->requests().size(), 1u);
}

// COUNTRY "NA": a resource language the game does not offer there becomes English before the start.
TEST(GameStart, NaFallsBackToEnglishForOtherResourceLanguages) {
  // For each row, the resource language Resource.ini holds after the start: _FR_ stays, while _KR_
  // and a missing RES both become _EN_.
  struct Row {
    const char* resource;
    const char* after;
  } rows[] = {{"[SERVICE]\nRES = _FR_\n", "_FR_"}, {"[SERVICE]\nRES = _KR_\n", "_EN_"}, {"[SERVICE]\n", "_EN_"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resource);
    PatchWindowSandbox sb({.client_version = 103, .country = L"NA"});
    InstalledGame game(sb.game());
    qztest::writeFile(sb.game() / "Resource.ini", row.resource);
    EXPECT_TRUE(sb.window->StartGame(""));
    ASSERT_TRUE(game.WaitForRun());
    EXPECT_NE(qztest::readFile(sb.game() / "Resource.ini").find(row.after), std::string::npos);
  }
}

// ForceGameClose returns whether the game still runs. It asks once (text UI12, Yes/No) and ends
// the game only after Yes; silent mode asks nothing and ends nothing.
TEST(GameStart, ForceGameCloseEndsTheGameAfterYesOnly) {
  struct Row {
    bool silent;
    platform::PromptAnswer answer;
    bool still_running;
    size_t prompts;
  } rows[] = {
      {false, platform::PromptAnswer::Yes, false, 1},
      {false, platform::PromptAnswer::No, true, 1},
      {true, platform::PromptAnswer::Yes, true, 0},  // silent: nothing asked, nothing ended
  };
  for (const Row& row : rows) {
    PatchWindowSandbox sb({.client_version = 103});
    InstalledGame game(sb.game());
    sb.shell->config().setSilentMode(row.silent);
    ASSERT_GT(game.StartByHand(), 0);
    const auto run = game.WaitForRun();
    ASSERT_TRUE(run);
    // The scripted answer is what the next prompt returns.
    sb.shell->prompt->script(row.answer);
    EXPECT_EQ(sb.window->ForceGameClose(), row.still_running);
    EXPECT_EQ(qztest::demoGameRunning(run->pid), row.still_running);
    const auto prompts = sb.shell->prompt->requests();
    ASSERT_EQ(prompts.size(), row.prompts);
    if (row.prompts) {
      EXPECT_EQ(prompts[0].text, L"UI12");
      EXPECT_EQ(prompts[0].buttons, platform::PromptButtons::YesNo);
    }
  }
  // Without a game nothing is asked.
  PatchWindowSandbox sb({.client_version = 103});
  // Without a running game it returns false and asks nothing.
  EXPECT_FALSE(sb.window->ForceGameClose());
  EXPECT_TRUE(sb.shell->prompt->requests().empty());
}

// Only Stonemarrow64.exe and Stonemarrow32.exe count, in any case and with nothing added or
// removed.
TEST(GameProcesses, GameNamesMatchWithoutRegardToCase) {
  struct Row {
    const char* name;
    bool game;
  } rows[] = {{"Stonemarrow64.exe", true},  {"Stonemarrow32.exe", true},      {"stonemarrow64.exe", true},
              {"STONEMARROW32.EXE", true},  {"Stonemarrow64.exe.bak", false}, {"Stonemarrow.exe", false},
              {"StonemarrowPatcher32.qze", false}, {"", false}};
  for (const Row& row : rows) EXPECT_EQ(client::IsGameImageName(row.name), row.game) << row.name;

  // The fake table replaces the real process list for this scope.
  qztest::ScopedFakeProcessTable table;
  table->processes = {{10, "bash"}, {11, "StonemarrowPatcher32.qze"}};
  EXPECT_FALSE(client::isGameRunning());
  table->processes.push_back({12, "Stonemarrow32.exe"});
  EXPECT_TRUE(client::isGameRunning());
  EXPECT_EQ(client::FindGameProcess()->pid, 12);
  // A process list that cannot be read counts as no game running.
  table->listFails = true;
  EXPECT_FALSE(client::isGameRunning());
}

// Every process with the launcher's image name is ended in table order except the current one.
// When the current one is in the list too, the process then exits with code 9, which runs in the
// death test's child.
TEST(GameProcesses, TerminatingPatcherProcessesEndsTheOthersThenItself) {
  qztest::ScopedFakeProcessTable table;
  table->processes = {{1, client::kLauncherImageName}, {2, "Stonemarrow64.exe"}, {3, client::kLauncherImageName}};
  client::terminatePatcherProcesses();  // this process is not among them: it goes on
  EXPECT_EQ(table->terminated, (std::vector<int>{1, 3}));

  // This process among them (the death test's own process id): it ends itself with exit code 9.
  EXPECT_EXIT(
      {
        table->processes.push_back({static_cast<int>(::getpid()), client::kLauncherImageName});
        client::terminatePatcherProcesses();
      },
      testing::ExitedWithCode(9), "");
}

}  // namespace
