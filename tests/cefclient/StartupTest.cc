// The launcher's start: the single-instance guard over a scripted process table, the launcher's
// switches and launch token, the engine's language and user agent, and RunMain on the recording
// engine (the launcher's path, a sub-process, a declined guard, an engine that cannot start).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ExecutablePath.h"
#include "Platform/ProcessTable.h"
#include "QZLauncherCEF/cefclient/browser/engine_locale.h"
#include "QZLauncherCEF/cefclient/browser/launcher_switches.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/cefclient/browser/run_main.h"
#include "QZLauncherCEF/cefclient/browser/single_instance.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "tests/cefclient/RecordingRootWindow.h"
#include "tests/environment/GameOptionTestUtil.h"
#include "tests/support/FakeProcessTable.h"
#include "tests/support/Fakes.h"
#include "tests/support/ScopedInstance.h"
#include "tools/fixtures/TempDir.h"

namespace {

using platform::PromptAnswer;
using Strings = std::vector<std::string>;

// LANGUAGE picks the [EN] block, whose entries 87 and 88 hold the two texts that the GuardTable
// cases compare the guard's questions against; the block is appended after the caller's [CONFIG]
// lines in the same file.
constexpr char kTexts[] = "LANGUAGE=EN\n[EN]\n87=Close the other launcher?\n88=Close the other patchers?\n";

// Settings from a "config.ini" text, installed as the process's settings, in a sandbox whose game
// folder is the current folder.
struct StartupSandbox {
  // The order matters: config.ini is written before options.box.make() builds the config from the
  // box, and the config is installed before the GameOption is made and installed in turn.
  explicit StartupSandbox(const std::string& config_lines, const wchar_t* title = L"STONEMARROW")
      : options(L"KR", title), cwd(options.box.cwd) {
    // For example, "DEBUG=1\n" gives "[CONFIG]\nDEBUG=1\nLANGUAGE=EN\n[EN]\n..." in the file, so
    // LANGUAGE falls under [CONFIG] as well.
    qztest::writeFile(options.box.exe / "config.ini", "[CONFIG]\n" + config_lines + kTexts);
    options.config = options.box.make();
    config_swap.emplace(options.config.get());
    game_option = options.make();
    options_swap.emplace(game_option.get());
  }
  // This is the same object that config_swap installed as the process's settings, so setSilentMode
  // or setExitCode made through it is what the code under test sees.
  LauncherConfig& config() { return *options.config; }

  // Members are destroyed in reverse order: options_swap, then config_swap, then game_option, then
  // cwd, then options. Each swap is undone before the object it installed is freed. The swaps are
  // optional so they can be emplaced once their objects exist.
  envtest::OptionSandbox options;
  qztest::ScopedCurrentDir cwd;
  std::unique_ptr<GameOption> game_option;
  std::optional<qztest::ScopedInstance<LauncherConfig>> config_swap;
  std::optional<qztest::ScopedInstance<GameOption>> options_swap;
};

// This process as a launcher beside `others` more launchers and `companions` companion launchers,
// in pid order; one process of another program too.
void FillProcessTable(qztest::FakeProcessTable& table, int others, int companions) {
  // Pid 1 is the process of another program, which never appears in a case's ended list.
  table.processes = {{1, "systemd"}};
  // Companions take pids from 2000 and other launchers from 3000, with this process last. So three
  // others are 3000, 3001 and 3002, which are the pids the GuardTable cases expect to end.
  for (int i = 0; i < companions; ++i) table.processes.push_back({2000 + i, client::kCompanionLauncherImageName});
  for (int i = 0; i < others; ++i) table.processes.push_back({3000 + i, client::kLauncherImageName});
  table.processes.push_back({platform::currentProcessId(), client::kLauncherImageName});
}

// The texts come back in the order they were asked. Each request is also checked for the "patcher"
// caption and Yes/No buttons, so the cases only need to compare texts.
std::vector<std::wstring> PromptTexts(const qztest::ScriptedPrompt& prompt) {
  std::vector<std::wstring> texts;
  for (const auto& request : prompt.requests()) {
    EXPECT_EQ(request.caption, L"patcher");
    EXPECT_EQ(request.buttons, platform::PromptButtons::YesNo);
    texts.push_back(request.text);
  }
  return texts;
}

// ---- the single-instance guard ----------------------------------------------------------------------

TEST(SingleInstance, GuardTable) {
  const std::wstring ask88 = L"Close the other patchers?";
  const std::wstring ask87 = L"Close the other launcher?";
  // other_patchers counts launchers besides this one. answers are consumed in order by the
  // prompts. expected is EnsureSingleInstance's result. asked and ended list the question texts
  // and the terminated pids in order.
  struct Case {
    const char* name;
    int other_patchers;
    int companions;
    bool debug;
    bool silent;
    std::vector<PromptAnswer> answers;
    std::vector<int> not_ours;  // pids of another user
    bool expected;
    std::vector<std::wstring> asked;
    std::vector<int> ended;
  } cases[] = {
      {"three launchers and one companion pass", 2, 1, false, false, {}, {}, true, {}, {}},
      {"a fourth launcher asks; yes ends the others", 3, 0, false, false, {PromptAnswer::Yes}, {}, true, {ask88},
       {3000, 3001, 3002}},
      {"a fourth launcher asks; no ends this start", 3, 0, false, false, {PromptAnswer::No}, {}, false, {ask88}, {}},
      {"silent mode ends the others without asking", 3, 0, false, true, {}, {}, true, {}, {3000, 3001, 3002}},
      {"another user's launcher is left alone", 4, 0, false, true, {}, {3001}, true, {}, {3000, 3002, 3003}},
      {"a second companion asks; yes ends it", 0, 2, false, false, {PromptAnswer::Yes}, {}, true, {ask87}, {2001}},
      {"a second companion asks; no ends this start", 0, 2, false, false, {PromptAnswer::No}, {}, false, {ask87},
       {}},
      {"the companion question comes also in silent mode", 0, 2, false, true, {PromptAnswer::No}, {}, false,
       {ask87}, {}},
      {"only the second of three companions is ended", 0, 3, false, false, {PromptAnswer::Yes}, {}, true, {ask87},
       {2001}},
      {"both questions in turn", 3, 2, false, false, {PromptAnswer::Yes, PromptAnswer::Yes}, {}, true,
       {ask88, ask87}, {3000, 3001, 3002, 2001}},
      {"DEBUG checks nothing", 5, 3, true, false, {}, {}, true, {}, {}},
  };
  // Worked cases: 2 others plus this process make three launchers, and one companion gives no
  // question. 3 others make four launchers, which asks question 88. Two or three companions ask
  // question 87, and only pid 2001, the second companion, is ended. Silent mode skips only the
  // launcher question.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DEBUG=1 makes the last case pass with 5 others and 3 companions: nothing is asked and
    // nothing is ended.
    StartupSandbox sandbox(c.debug ? "DEBUG=1\n" : "");
    sandbox.config().setSilentMode(c.silent);
    qztest::ScopedFakeProcessTable table;
    // The reference to the FakeProcessTable is reached through the scoped wrapper's operator->,
    // because FillProcessTable takes the table itself.
    FillProcessTable(*table.operator->(), c.other_patchers, c.companions);
    // An entry set to false marks another user's process. In the fifth case, pid 3001 is missing
    // from the ended list while 3000, 3002 and 3003 are ended.
    for (int pid : c.not_ours) table->allowed[pid] = false;
    qztest::ScopedScriptedPrompt prompt;
    // Answers are scripted before the guard runs. Cases without answers expect no question at all.
    for (PromptAnswer answer : c.answers) prompt->script(answer);

    EXPECT_EQ(client::EnsureSingleInstance(), c.expected);
    EXPECT_EQ(PromptTexts(*prompt), c.asked);
    EXPECT_EQ(table->terminated, c.ended);
  }
}

// The lower-case name and the ".bak" name do not count. The count is 2 (pid 10 and this process),
// and only pid 10 is terminated, so this process is never ended.
TEST(SingleInstance, CountsOnlyTheLauncherImageNameExactly) {
  qztest::ScopedFakeProcessTable table;
  table->processes = {{10, client::kLauncherImageName},
                      {11, "stonemarrowpatcher32.qze"},
                      {12, "StonemarrowPatcher32.qze.bak"},
                      {platform::currentProcessId(), client::kLauncherImageName}};
  EXPECT_EQ(client::CountPatcherProcesses(), 2);
  client::TerminateOtherPatcherProcesses();
  EXPECT_EQ(table->terminated, std::vector<int>{10});

  table->listFails = true;  // nothing can be listed: nobody to count, nothing asked
  // The sandbox and prompt are set up only before the guard call. Counting and terminating above
  // run without installed settings.
  StartupSandbox sandbox("");
  qztest::ScopedScriptedPrompt prompt;
  EXPECT_EQ(client::CountPatcherProcesses(), 0);
  EXPECT_TRUE(client::EnsureSingleInstance());
  EXPECT_TRUE(prompt->requests().empty());
}

// ---- switches and the launch token ------------------------------------------------------------------

TEST(LauncherSwitches, WholeArgumentsOnlyAndTheTokenFromItsArgumentOn) {
  // Switches are matched as whole, case-sensitive arguments. "--force_http", "--steam=1" and
  // "x--steam" set nothing, and "my_token=abc" does not begin with "_token". In {"--steam",
  // "_token=abc123", "--FORCE_HTTP"}, the token is the last two arguments joined by a space, yet
  // "--FORCE_HTTP" after it still sets force_http.
  struct Case {
    Strings arguments;
    bool force_http;
    bool trace;
    bool steam;
    std::string token;
  } cases[] = {
      {{}, false, false, false, ""},
      {{"--FORCE_HTTP"}, true, false, false, ""},
      {{"--FORCE_CURL_TRACE", "--steam"}, false, true, true, ""},
      // A link handed over as one argument switches nothing and plants no token.
      {{"stonemarrow://play/?x=--FORCE_HTTP&_token=planted"}, false, false, false, ""},
      {{"--FORCE_HTTPS", "x--steam", "--force_http", "--steam=1"}, false, false, false, ""},
      // The token is the argument that begins with "_token" and everything after it.
      {{"--steam", "_token=abc123", "--FORCE_HTTP"}, true, false, true, "_token=abc123 --FORCE_HTTP"},
      {{"_token"}, false, false, false, "_token"},
      {{"my_token=abc"}, false, false, false, ""},
      {{"_tokenA", "_tokenB"}, false, false, false, "_tokenA _tokenB"},
  };
  for (const auto& c : cases) {
    const client::LauncherSwitches s = client::ParseLauncherSwitches(c.arguments);
    std::string shown;
    // The arguments are joined only to label a failing case in its message.
    for (const auto& a : c.arguments) shown += a + " ";
    EXPECT_EQ(s.force_http, c.force_http) << shown;
    EXPECT_EQ(s.force_curl_trace, c.trace) << shown;
    EXPECT_EQ(s.steam, c.steam) << shown;
    EXPECT_EQ(s.launch_token, c.token) << shown;
  }
}

TEST(LauncherSwitches, PlainHttpRewritesOnlyAnHttpsScheme) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://patch.example.com/live/", "http://patch.example.com/live/"},
      {"https://user:pw@patch.example.com:8443/a?b=https://x", "http://user:pw@patch.example.com:8443/a?b=https://x"},
      {"HTTPS://patch.example.com/", "HTTPS://patch.example.com/"},
      {"http://patch.example.com/", "http://patch.example.com/"},
      {"ftp://patch.example.com/", "ftp://patch.example.com/"},
      {"httpsx://patch.example.com/", "httpsx://patch.example.com/"},
      {"patch.example.com/https://", "patch.example.com/https://"},
      {"https:patch.example.com", "https:patch.example.com"},
      {"", ""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(client::ForceHttpPatchUrl(url), expected) << url;
}

// ---- language and user agent --------------------------------------------------------------------------

TEST(EngineLocale, LanguageSwitchOrTheUsersLocaleWithTheGamesUserAgent) {
  // A language switch sets both locale fields and leaves the user agent empty. Without one, the
  // user's locale is used and the user agent is the title, with "-STEAM" appended for a Steam
  // launch.
  struct Case {
    std::string language_switch;
    std::string user_locale;
    bool steam;
    std::string title;
    client::EngineLocale expected;
  } cases[] = {
      {"ko", "en-US", false, "STONEMARROW", {"ko", "ko", ""}},
      {"ko", "en-US", true, "STONEMARROW", {"ko", "ko", ""}},
      {"", "en-US", false, "STONEMARROW", {"en-US", "en-US", "STONEMARROW"}},
      {"", "en-US", true, "STONEMARROW", {"en-US", "en-US", "STONEMARROW-STEAM"}},
      {"", "ko-KR", false, "CINDERFIELD", {"ko-KR", "ko-KR", "CINDERFIELD"}},
  };
  for (const auto& c : cases) {
    const client::EngineLocale got = client::ChooseEngineLocale(c.language_switch, c.user_locale, c.steam, c.title);
    EXPECT_EQ(got.locale, c.expected.locale) << c.language_switch << "/" << c.user_locale;
    EXPECT_EQ(got.accept_language_list, c.expected.accept_language_list) << c.language_switch;
    EXPECT_EQ(got.user_agent, c.expected.user_agent) << c.language_switch << "/" << c.steam;
  }

  // Worked mappings: underscores become hyphens and anything after "." or "@" is dropped, so
  // "sr_RS@latin" gives "sr-RS". "C", "POSIX", "C.UTF-8" and the empty name give "en-US".
  const std::pair<std::string, std::string> tags[] = {
      {"en_US.UTF-8", "en-US"}, {"ko_KR", "ko-KR"}, {"de", "de"},    {"sr_RS@latin", "sr-RS"},
      {"C", "en-US"},           {"POSIX", "en-US"}, {"C.UTF-8", "en-US"}, {"", "en-US"},
  };
  for (const auto& [name, tag] : tags) EXPECT_EQ(client::LocaleTagOfLocaleName(name), tag) << name;
}

// ---- RunMain on the recording engine ---------------------------------------------------------------

class FakeLauncherPlatform : public client::LauncherPlatform {
 public:
  // These are set before RunMain. why_not is what WhyEngineCannotStart returns, and the first
  // cannot-start case uses a non-empty value. initialize_result and sub_process_exit_code are
  // handed to the FakeEngine. make_windows decides whether OnEngineInitialized makes recording
  // windows. on_started runs once started.
  std::string why_not;
  bool initialize_result = true;
  int sub_process_exit_code = 0;
  bool make_windows = true;
  std::function<void(engine::FakeEngine&)> on_started;

  // calls records each hook in the order RunMain invokes it. settings and window_log are copies,
  // so they stay readable after the engine and windows are gone.
  Strings calls;
  engine::EngineSettings settings;
  std::unique_ptr<shelltest::ScopedRecordingWindows> windows;
  shelltest::CallLog window_log;

  std::unique_ptr<engine::Engine> CreateEngine() override {
    calls.push_back("CreateEngine");
    auto engine = std::make_unique<engine::FakeEngine>();
    engine->set_initialize_result(initialize_result);
    engine->set_sub_process_exit_code(sub_process_exit_code);
    // Ownership of the engine goes to the caller. This raw pointer is what the later hooks use to
    // read settings and post tasks.
    engine_ = engine.get();
    return engine;
  }
  std::string WhyEngineCannotStart() override {
    calls.push_back("WhyEngineCannotStart");
    return why_not;
  }
  void OnEngineInitialized(bool off_screen) override {
    calls.push_back(off_screen ? "OnEngineInitialized(osr)" : "OnEngineInitialized");
    // The engine's settings are copied at initialization, which is how the launcher test checks
    // locale, language list, user agent and no_sandbox afterwards.
    settings = engine_->settings();
    // With make_windows false no windows exist. The last cannot-start case expects RunMain to end
    // after this hook.
    if (make_windows) windows = std::make_unique<shelltest::ScopedRecordingWindows>();
  }
  void OnStarted() override {
    calls.push_back("OnStarted");
    engine::FakeEngine* engine = engine_;
    // on_started is posted as a UI task instead of being run here. The engine pointer is captured
    // by value, so the task does not need engine_ later.
    engine->PostUiTask([this, engine] {
      if (on_started) on_started(*engine);
    });
  }
  void OnShutdown() override {
    calls.push_back("OnShutdown");
    // The log is copied before the reset, because the windows hold it.
    if (windows) window_log = *windows->log;
    windows.reset();
  }

 private:
  engine::FakeEngine* engine_ = nullptr;
};

// Sets an environment variable for its lifetime.
class ScopedEnv {
 public:
  // The value from std::getenv is copied at once, since the following setenv may change the memory
  // it points to.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_.empty()) ::unsetenv(name_.c_str());
    else ::setenv(name_.c_str(), old_.c_str(), 1);
  }

 private:
  std::string name_;
  std::string old_;
};

// LC_ALL "ko_KR.UTF-8" with no language switch yields "ko-KR" for both locale fields and the bare
// title as the user agent. "--FORCE_HTTP" rewrites the configured patch URL and logs that TLS is
// off. The token is stored but never written to the log.
TEST(RunMain, TheLauncherRunsItsWindowAndReturnsTheSettingsExitCode) {
  StartupSandbox sandbox("PATCH_URL=https://patch.example.com/live/\n");
  ScopedEnv locale("LC_ALL", "ko_KR.UTF-8");
  qztest::ScopedFakeProcessTable table;
  FillProcessTable(*table.operator->(), 0, 0);
  FakeLauncherPlatform platform;
  platform.on_started = [&](engine::FakeEngine& engine) {
    sandbox.config().setExitCode(7);
    engine.QuitMessageLoop();
  };

  // The first argument is the program's image name. The 7 expected below comes from the exit code
  // set on the config inside on_started.
  const int code = client::RunMain({client::kLauncherImageName, "--FORCE_HTTP", "_token=s3cr3t-t0ken"}, platform);

  EXPECT_EQ(code, 7);
  EXPECT_EQ(platform.calls, (Strings{"CreateEngine", "WhyEngineCannotStart", "OnEngineInitialized", "OnStarted",
                                     "OnShutdown"}));
  // Without "LAUNCHER_URL", the page installed beside the executable.
  const std::string page = "file://" + (::platform::getExecutableFolder() / "page" / "index.html").string();
  EXPECT_EQ(platform.window_log, (shelltest::CallLog{"Init(1,0," + page + ")"}));
  EXPECT_TRUE(platform.settings.no_sandbox);
  EXPECT_EQ(platform.settings.locale, "ko-KR");
  EXPECT_EQ(platform.settings.accept_language_list, "ko-KR");
  EXPECT_EQ(platform.settings.user_agent, "STONEMARROW");
  // The rewrite is stored back into the installed config, not just applied to a local copy.
  EXPECT_EQ(sandbox.config().getConfigValueA("PATCH_URL", ""), "http://patch.example.com/live/");
  EXPECT_EQ(sandbox.config().getLaunchToken(), "_token=s3cr3t-t0ken");
  const std::string log = qztest::readFile(sandbox.options.box.cwd / "update.log");
  EXPECT_NE(log.find("TLS is off for this run"), std::string::npos) << log;
  // No part of the token text may reach update.log.
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

// "--type=renderer" makes this a sub-process. Although four other launchers, two companions and a
// Yes answer are ready, nothing is asked or ended, only CreateEngine is called, and the engine's
// code 3 is returned.
TEST(RunMain, ASubProcessNeverAsksNorEndsAnythingAndReturnsTheEnginesCode) {
  StartupSandbox sandbox("");
  qztest::ScopedFakeProcessTable table;
  FillProcessTable(*table.operator->(), 4, 2);
  qztest::ScopedScriptedPrompt prompt;
  prompt->script(PromptAnswer::Yes);
  FakeLauncherPlatform platform;
  platform.sub_process_exit_code = 3;

  EXPECT_EQ(client::RunMain({client::kLauncherImageName, "--type=renderer"}, platform), 3);
  EXPECT_TRUE(prompt->requests().empty());
  EXPECT_TRUE(table->terminated.empty());
  EXPECT_EQ(platform.calls, Strings{"CreateEngine"});
}

// Four launchers raise the question, and "No" makes RunMain return kSingleInstanceDeclinedExitCode
// before any platform hook, so calls stays empty.
TEST(RunMain, ADeclinedGuardEndsTheStartBeforeTheEngine) {
  StartupSandbox sandbox("");
  qztest::ScopedFakeProcessTable table;
  FillProcessTable(*table.operator->(), 3, 0);
  qztest::ScopedScriptedPrompt prompt;
  prompt->script(PromptAnswer::No);
  FakeLauncherPlatform platform;

  EXPECT_EQ(client::RunMain({client::kLauncherImageName}, platform), client::kSingleInstanceDeclinedExitCode);
  EXPECT_EQ(prompt->requests().size(), 1u);
  EXPECT_TRUE(table->terminated.empty());
  EXPECT_TRUE(platform.calls.empty());
}

// Each case stops at a different point. A reason from WhyEngineCannotStart stops right after that
// call. A failed initialize skips OnEngineInitialized but still shuts down. Missing windows stop
// after initialization. All three return kEngineUnavailableExitCode and print their reason to
// standard error.
TEST(RunMain, AnEngineThatCannotStartSaysWhyAndEndsWithoutAWindow) {
  struct Case {
    const char* why_not;
    bool initialize_result;
    bool make_windows;
    Strings calls;
    const char* said;
  } cases[] = {
      {"there is no display", true, true, {"CreateEngine", "WhyEngineCannotStart"}, "there is no display"},
      {"", false, true, {"CreateEngine", "WhyEngineCannotStart", "OnShutdown"}, "the browser engine did not start"},
      {"", true, false, {"CreateEngine", "WhyEngineCannotStart", "OnEngineInitialized", "OnShutdown"},
       "the launcher window could not be made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    StartupSandbox sandbox("");
    qztest::ScopedFakeProcessTable table;
    FillProcessTable(*table.operator->(), 0, 0);
    FakeLauncherPlatform platform;
    platform.why_not = c.why_not;
    platform.initialize_result = c.initialize_result;
    platform.make_windows = c.make_windows;
    // Standard error is captured only around RunMain, so `said` holds just what the start printed.
    testing::internal::CaptureStderr();
    const int code = client::RunMain({client::kLauncherImageName}, platform);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, client::kEngineUnavailableExitCode);
    EXPECT_EQ(platform.calls, c.calls);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

}  // namespace
