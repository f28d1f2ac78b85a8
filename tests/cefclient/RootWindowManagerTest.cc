// The root window manager: making windows, the forwarders (first window or every window, nothing
// without a window), closing from any thread, quitting after the last window, request contexts.
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/request_context_handler.h"
#include "tests/cefclient/ShellSandbox.h"
#include "tests/support/ScopedLauncherConfig.h"

namespace {

using shelltest::CallLog;
using shelltest::ShellSandbox;

TEST(RootWindowManager, MakesWindowsForTheLauncherPageAndKeepsThemInOrder) {
  ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
  auto main = shell.OpenMainWindow();
  // The first window's recorded Init carries 0 and 0 and the launcher page address. The
  // web_security setting is left at the engine default.
  EXPECT_EQ(main->log(), (CallLog{std::string("Init(0,0,") + shelltest::kLauncherPageUrl + ")"}));
  EXPECT_EQ(main->settings().web_security, engine::State::kDefault);
  shell.manager().CreateRootWindow(true, false, engine::Rect{}, "https://news.example/a");
  ASSERT_EQ(shell.manager().GetWindows().size(), 2u);
  // A new window is added after the existing ones, so the first window stays at index 0.
  EXPECT_EQ(shell.manager().GetWindows()[0], main);  // the first one stays first
  // The recording windows share one log here, so the new window's Init is its last entry.
  EXPECT_EQ(shell.windows.log->back(), "Init(1,0,https://news.example/a)");

  // Without a window maker nothing is made.
  auto previous = client::RootWindowManager::SetRootWindowFactory({});
  EXPECT_EQ(shell.manager().CreateRootWindow(false, false, engine::Rect{}, ""), nullptr);
  client::RootWindowManager::SetRootWindowFactory(previous);
  // The failed attempt added nothing to the list.
  EXPECT_EQ(shell.manager().GetWindows().size(), 2u);
}

TEST(RootWindowManager, DebugSettingsTurnWebSecurityOff) {
  ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
  qztest::TempDir dir;
  // The DEBUG=1 config is in place before the window is opened, and that window's settings disable
  // web security.
  qztest::ScopedLauncherConfig debug(dir.path(), "[CONFIG]\nDEBUG=1\n");
  auto window = shell.OpenMainWindow();
  EXPECT_EQ(window->settings().web_security, engine::State::kDisabled);
}

// Each forwarder with its window operation: "first" rows reach the first window only, "every"
// rows both windows; with no window nothing happens.
TEST(RootWindowManager, ForwardersReachTheFirstOrEveryWindow) {
  using M = client::RootWindowManager;
  struct Row {
    std::function<void(M&)> call;
    std::string operation;
    bool every;
  } rows[] = {
      {[](M& m) { m.CloseAllWindows(true); }, "Close(1)", true},
      {[](M& m) { m.CloseAllSavingOptions(); }, "CloseSavingOptions()", true},
      {[](M& m) { m.MinimizeAll(); }, "Minimize()", true},
      {[](M& m) { m.SendOptionsToAll(); }, "SendOptions()", true},
      {[](M& m) { m.ResetUserCacheAll(); }, "ResetUserCache()", true},
      {[](M& m) { m.StartPatch(); }, "StartPatch()", false},
      {[](M& m) { m.StartCleanup(); }, "StartCleanup()", false},
      {[](M& m) { m.OpenUrl("http://a.example/x"); }, "OpenUrl(http://a.example/x)", false},
      {[](M& m) { m.SetStartArgument("arg"); }, "SetStartArgument(arg)", false},
      {[](M& m) { m.StartGame("arg"); }, "StartGame(arg)", false},
      {[](M& m) { m.OnPageReady(); }, "OnPageReady()", false},
      {[](M& m) { m.ApplyOptionLanguage(7); }, "ApplyOptionLanguage(7,1)", false},
      {[](M& m) { m.DownloadServiceIniByIndex(4); }, "DownloadServiceIniByIndex(4)", false},
      {[](M& m) { m.DownloadServiceIniForServer("s"); }, "DownloadServiceIniForServer(s)", false},
      {[](M& m) { m.CheckClientRunning(); }, "CheckClientRunning()", false},
      {[](M& m) { m.CheckSteamGuard(); }, "CheckSteamGuard()", false},
      {[](M& m) { m.SetDisplayMode(true); }, "SetDisplayMode(1)", false},
      {[](M& m) { m.SelectServer("s"); }, "SelectServer(s)", false},
      {[](M& m) { m.SelectServerFile("s"); }, "SelectServerFile(s)", false},
      {[](M& m) { m.SendErrorReport(); }, "SendErrorReport()", false},
      {[](M& m) { m.PushLauncherKey("k"); }, "PushLauncherKey(k)", false},
      {[](M& m) { m.SendLauncherKey(); }, "SendLauncherKey()", false},
      {[](M& m) { m.SendLanguage(); }, "SendLanguage()", false},
      {[](M& m) { m.SendSelectedServer(); }, "SendSelectedServer()", false},
      {[](M& m) { m.ForceGameClose(); }, "ForceGameClose()", false},
      {[](M& m) { m.GoogleLogin("g"); }, "GoogleLogin(g)", false},
      {[](M& m) { m.SnsOAuthLogin("a", "b"); }, "SnsOAuthLogin(a,b)", false},
      {[](M& m) { m.SetSnsLocalHost("h"); }, "SetSnsLocalHost(h)", false},
      {[](M& m) { m.SetEventLogFlags("1", "0"); }, "SetEventLogFlags(1,0)", false},
      {[](M& m) { m.SendCapsLockState(); }, "SendCapsLockState()", false},
      {[](M& m) { m.DeleteSnsCookies("u"); }, "DeleteSnsCookies(u)", false},
      {[](M& m) { m.CompleteAccountToken("t", "e"); }, "CompleteAccountToken(t,e)", false},
  };
  // Called with no window at all, every forwarder must do nothing, not fail.
  ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
  // Gives each recording window its own log, so the test can tell which window got a call.
  shelltest::ScopedRecordingWindows separate(false, true);
  for (const Row& row : rows) row.call(shell.manager());  // no window: nothing to reach

  shell.manager().CreateRootWindow(false, false, engine::Rect{}, "");
  shell.manager().CreateRootWindow(true, false, engine::Rect{}, "https://popup.example/");
  ASSERT_EQ(separate.windows.size(), 2u);
  auto& first = separate.windows[0];
  auto& second = separate.windows[1];
  // Both logs are cleared before each row, so only that row's operation is compared.
  // ApplyOptionLanguage(7) arrives with a second argument 1, and SetDisplayMode(true) is recorded
  // as 1.
  for (const Row& row : rows) {
    first->shared_log()->clear();
    second->shared_log()->clear();
    row.call(shell.manager());
    EXPECT_EQ(first->log(), CallLog{row.operation});
    // Rows marked `every` reach the second window too. The others reach the first window only.
    EXPECT_EQ(second->log(), row.every ? CallLog{row.operation} : CallLog{}) << row.operation;
  }
}

TEST(RootWindowManager, OpenRefusesEverythingButWebAddresses) {
  ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
  auto window = shell.OpenMainWindow();
  window->shared_log()->clear();
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.example/", "steam://run/1",
                          "https://", "mailto:a@b.example", "", "HTTPS://Upper.Example/ok"}) {
    shell.manager().OpenUrl(url);
  }
  EXPECT_EQ(window->log(), (CallLog{"OpenUrl(HTTPS://Upper.Example/ok)"}));
}

TEST(RootWindowManager, ClosingAndRegisteringFromAnotherThreadHappenOnTheMainThread) {
  ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
  auto main = shell.OpenMainWindow();
  main->shared_log()->clear();
  // The close and the popup registration are both asked from a thread other than the main one.
  std::thread worker([&] {
    shell.manager().CloseAllWindows(false);
    engine::WindowInfo info;
    engine::ClientPtr client;
    engine::BrowserSettings settings;
    shell.manager().CreateRootWindowAsPopup(true, false, {}, info, client, settings);
  });
  worker.join();
  // Nothing has happened on the worker: both wait for the main thread.
  EXPECT_EQ(main->log(), (CallLog{"InitAsPopup(1,0)"}));
  EXPECT_EQ(shell.manager().GetWindows().size(), 1u);
  // Running the main thread's queue runs both tasks in the order asked. The close reaches only the
  // main window, and the popup then joins unharmed.
  EXPECT_EQ(shell.fake.RunPendingTasks(), 2u);
  EXPECT_EQ(main->log(), (CallLog{"InitAsPopup(1,0)", "Close(0)"}));  // closed before the popup joined
  ASSERT_EQ(shell.manager().GetWindows().size(), 2u);
  EXPECT_TRUE(shell.windows.windows[1]->is_popup());
}

TEST(RootWindowManager, TheLastWindowGoneEndsTheLoop) {
  ShellSandbox shell({}, L"KR", L"STONEMARROW", false);
  auto first = shell.OpenMainWindow();
  auto second = shell.OpenMainWindow();
  // The first Destroy drops one of two windows, so no quit is asked even after the queued tasks
  // run.
  second->Destroy();
  shell.fake.RunPendingTasks();
  EXPECT_EQ(shell.fake.quit_count(), 0);
  second->Destroy();  // a second report of the same window changes nothing
  first->Destroy();
  EXPECT_TRUE(shell.manager().GetWindows().empty());
  shell.fake.RunPendingTasks();
  // After the last window is gone and the queue has run, the loop is told to quit exactly once.
  EXPECT_EQ(shell.fake.quit_count(), 1);
}

TEST(RootWindowManager, AManagerToldNotToQuitKeepsTheLoopRunning) {
  qztest::TempDir dir;
  qztest::ScopedLauncherConfig config(dir.path(), "[CONFIG]\n");
  engine::FakeEngine fake;
  client::MainMessageLoopStd loop;
  shelltest::ScopedRecordingWindows windows;
  // Built by hand with the config, engine, loop and recording windows in place first. The first
  // argument false is the manager's setting under test here.
  client::RootWindowManager keeper(false, engine::CommandLine::FromArgv(std::vector<std::string>{"l"}));
  keeper.CreateRootWindow(false, false, engine::Rect{}, "https://a.example/");
  ASSERT_EQ(windows.windows.size(), 1u);
  windows.windows[0]->Destroy();
  EXPECT_TRUE(keeper.GetWindows().empty());
  // The list empties as usual, but this manager asks for no quit.
  EXPECT_EQ(fake.quit_count(), 0);
}

TEST(RootWindowManager, RequestContextsFollowTheSwitches) {
  // The first six digits of the current Unix time in seconds. These only change every 10000
  // seconds, so a per-browser cache path made a moment later still starts with them.
  const std::string seconds_prefix = std::to_string(static_cast<long long>(std::time(nullptr))).substr(0, 6);
  struct Case {
    std::vector<std::string> switches;
    bool shared;
    // An empty prefix is only used by shared rows, which continue before the prefix is read.
    std::string cache_prefix;  // of a per-browser context; "=" + path: exactly that path
  } cases[] = {
      {{}, true, ""},
      {{"--cache-path=/tmp/c"}, true, ""},
      {{"--request-context-per-browser"}, false, "="},
      {{"--request-context-per-browser", "--cache-path=/tmp/c"}, false, "/tmp/c" + seconds_prefix},
      {{"--request-context-per-browser", "--request-context-shared-cache", "--cache-path=/tmp/c"}, false, "=/tmp/c"},
  };
  // Two asks for a context without a browser. A shared context gives the same object twice; a
  // per-browser one gives two distinct objects.
  for (const Case& c : cases) {
    ShellSandbox shell(c.switches, L"KR", L"STONEMARROW", false);
    auto first = shell.manager().RequestContextFor(nullptr);
    auto second = shell.manager().RequestContextFor(nullptr);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->GetHandler());
    // Every context's handler returns no cookie manager of its own.
    EXPECT_EQ(first->GetHandler()->GetCookieManager(), nullptr);  // the global cookies are used
    const auto* fake_context = dynamic_cast<engine::FakeRequestContext*>(first.get());
    ASSERT_NE(fake_context, nullptr);
    if (c.shared) {
      EXPECT_EQ(first, second);
      // A shared context is tied to the engine's global request context; a per-browser one to
      // none.
      EXPECT_EQ(fake_context->shares_with(), shell.fake.GetGlobalRequestContext());
      continue;
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(fake_context->shares_with(), nullptr);
    // "=" means the exact path. For the bare "=" row, that is an empty cache path when no
    // --cache-path is given.
    if (c.cache_prefix[0] == '=') {
      EXPECT_EQ(first->GetCachePath(), c.cache_prefix.substr(1));
    } else {
      EXPECT_EQ(first->GetCachePath().rfind(c.cache_prefix, 0), 0u) << first->GetCachePath();
      // Here the path is "/tmp/c" plus the current seconds: 6 + 6 + 4 characters, which assumes a
      // 10-digit time.
      EXPECT_EQ(first->GetCachePath().size(), std::string("/tmp/c").size() + seconds_prefix.size() + 4);
    }
  }
}

TEST(RequestContextHandler, AllowsOnlyThePdfViewer) {
  struct Case {
    const char* mime;
    engine::PluginPolicy before;
    bool changed;
    engine::PluginPolicy after;
  } cases[] = {
      {"application/pdf", engine::PluginPolicy::kBlock, true, engine::PluginPolicy::kAllow},
      {"application/pdf", engine::PluginPolicy::kDisable, true, engine::PluginPolicy::kAllow},
      {"application/pdf", engine::PluginPolicy::kAllow, false, engine::PluginPolicy::kAllow},
      {"application/x-shockwave-flash", engine::PluginPolicy::kBlock, false, engine::PluginPolicy::kBlock},
      {"Application/PDF", engine::PluginPolicy::kBlock, false, engine::PluginPolicy::kBlock},
  };
  client::RequestContextHandler handler;
  for (const Case& c : cases) {
    engine::PluginPolicy policy = c.before;
    // Only an exact "application/pdf" that is not yet allowed changes, and the result tells
    // whether it changed. The match is case-sensitive, so "Application/PDF" stays blocked, and so
    // does any other plugin.
    EXPECT_EQ(handler.OnBeforePluginLoad(c.mime, "", "", policy), c.changed) << c.mime;
    EXPECT_EQ(policy, c.after) << c.mime;
  }
}

}  // namespace
