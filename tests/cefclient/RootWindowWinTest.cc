// The launcher's root window on the recording engine and native window kit: creation (bounds,
// hidden until ready, DEBUG, timer), Init (launch token, logs, housekeeping), OnPageReady (the
// first state in order, telemetry once, the NA language steps), the close path, the start-up
// watchdog, the window operations and the debug commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "Platform/ProcessTable.h"
#include "Platform/ExecutablePath.h"
#include "Platform/TextCodec.h"
#include "Platform/UrlProtocolStore.h"
#include "QZLauncherCEF/cefclient/browser/file_version.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/cefclient/browser/url_protocol.h"
#include "QZLauncherCEF/cefclient/browser/window_init_util.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/cefclient/RootWindowSandbox.h"
#include "tests/support/FakeProcessTable.h"

namespace {

using shelltest::WindowSandbox;
using shelltest::WindowSandboxOptions;
using Strings = std::vector<std::string>;

bool Contains(const Strings& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

size_t Count(const std::vector<int>& ids, int id) { return std::count(ids.begin(), ids.end(), id); }

// Drains channel 1 (UI to patch engine).
std::vector<int> DrainCancelChannel() {
  // Collects every queued id until pop returns 0, so a drain also stops early at an id of 0; the
  // queue is process-wide, so tests drain it before and after to see only their own messages.
  std::vector<int> ids;
  while (const int id = QZPatcherMessageQueue::getInstance().pop(1)) ids.push_back(id);
  return ids;
}

// A root window whose operations of later steps leave a mark in the page's script list, so that
// the order of OnPageReady's steps shows in one list.
class MarkingRootWindow : public client::RootWindowWin {
 public:
  // Deletes through RootWindowWin::DeleteOnMainThread, as the sandbox's default maker does, so
  // this subclass is torn down on the same path as the launcher's own windows when the manager
  // drops it.
  static std::shared_ptr<client::RootWindowWin> Make() {
    return std::shared_ptr<MarkingRootWindow>(new MarkingRootWindow(), &client::RootWindowWin::DeleteOnMainThread);
  }
  // Replaces the real language step with a mark, so the test sees where OnPageReady calls it and
  // with which arguments, and nothing is downloaded.
  void SetServiceLanguage(int language_index, bool download) override {
    Mark("SetServiceLanguage(" + std::to_string(language_index) + "," + (download ? "1" : "0") + ")");
  }
  void SendSteamState() override { Mark("SendSteamState"); }
  void SendLanguage() override { Mark("SendLanguage"); }

 private:
  // The "//" prefix makes each mark a script comment that the page would ignore, while it still
  // lands in the browser's script list in call order between the real page calls.
  void Mark(const std::string& what) { client::ExecutePageScript(GetBrowser(), "//" + what); }
};

// ---- creation ---------------------------------------------------------------------------------------------

TEST(RootWindowWin, MainWindowIsCentredHiddenAndHostsTheLauncherPage) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto* native = shell.NativeOf(*window);
  ASSERT_NE(native, nullptr);
  // Centred means equal margins: 235 + 1450 + 235 spans 1920 and 140 + 800 + 140 spans 1080 of the
  // kit's screen.
  EXPECT_EQ(native->params().bounds, (engine::Rect{235, 140, 1450, 800}));
  EXPECT_EQ(native->params().title, "QZLauncher");
  EXPECT_EQ(shell.kit.registered_classes, (std::vector<std::wstring>{L"QZLAUNCHER"}));
  EXPECT_FALSE(native->params().debug_shortcuts);
  // Hidden until the page is ready: nothing showed the window.
  EXPECT_FALSE(native->IsVisible());
  EXPECT_FALSE(Contains(*shell.kit.log, "Show(normal)"));

  auto browser = shell.BrowserOf(window);
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->window_info().parent, window->GetWindowHandle());
  EXPECT_EQ(browser->window_info().bounds, (engine::Rect{0, 0, 1450, 800}));
  EXPECT_EQ(browser->main_frame()->GetURL(), shelltest::kWindowPageUrl);
  EXPECT_EQ(shell.fake.ActiveTimerCount(), 1u);  // the 10 ms window timer
  // The caption strip is 24 pixels high across the full window width; the drag test below relies
  // on this height.
  EXPECT_EQ(window->caption_region(), (engine::Rect{0, 0, 1450, 24}));
  EXPECT_TRUE(window->initialized());
}

TEST(RootWindowWin, SizeFollowsScaleTitleAndMiniMode) {
  {
    // At 144 dpi the scale is 1.5: 1450 x 800 becomes 2175 x 1200, centred on 2880 x 1620 at (2880
    // - 2175) / 2 = 352.5, shown as 353, and (1620 - 1200) / 2 = 210; the caption strip grows from
    // 24 to 36.
    WindowSandbox shell({.dpi = 144});
    shell.kit.screen = {2880, 1620};
    auto window = shell.OpenMainWindow();
    EXPECT_EQ(shell.NativeOf(*window)->params().bounds, (engine::Rect{353, 210, 2175, 1200}));
    EXPECT_EQ(window->caption_region(), (engine::Rect{0, 0, 2175, 36}));
  }
  {
    WindowSandbox shell({.country = L"NA", .title = L"CINDERFIELD"});
    auto window = shell.OpenMainWindow();
    // This title uses the smaller 1100 x 600 window, again centred: 410 + 1100 + 410 = 1920 and
    // 240 + 600 + 240 = 1080.
    EXPECT_EQ(shell.NativeOf(*window)->params().bounds, (engine::Rect{410, 240, 1100, 600}));
  }
}

TEST(RootWindowWin, DebugShowsTheWindowAtOnceAndEnablesCommands) {
  // DEBUG=1 in the sandbox's config.ini both shows the window before the page is ready and turns
  // on the native commands that are ignored otherwise.
  WindowSandbox shell({.config_lines = "DEBUG=1\n"});
  auto window = shell.OpenMainWindow();
  auto* native = shell.NativeOf(*window);
  EXPECT_TRUE(native->IsVisible());
  EXPECT_TRUE(native->params().debug_shortcuts);
  auto browser = shell.BrowserOf(window);
  window->OnNativeCommand(client::kCommandReload);
  window->OnNativeCommand(client::kCommandStop);
  window->OnNativeCommand(client::kCommandFind);
  window->OnNativeCommand(client::kCommandAbout);
  EXPECT_EQ(browser->reload_count(), 1);
  EXPECT_EQ(browser->stop_count(), 1);
  EXPECT_TRUE(Contains(*shell.kit.log, "ShowFindDialog"));
  EXPECT_TRUE(Contains(*shell.kit.log, "ShowAboutDialog"));

  // Find: a new text stops the running search; the same text goes on from the match.
  window->OnNativeFind({false, true, "ember", false, true});
  window->OnNativeFind({false, true, "ember", false, false});
  window->OnNativeFind({false, true, "Ember", true, true});
  window->OnNativeFind({true, false, "Ember", true, true});
  EXPECT_EQ(browser->finds(), (Strings{"StopFinding(0)", "Find(0,ember,1,0,0)", "Find(0,ember,0,0,1)",
                                       "StopFinding(0)", "Find(0,Ember,1,1,0)", "StopFinding(1)"}));

  // Exit asks the manager to close every window.
  window->OnNativeCommand(client::kCommandExit);
  // Exit only posts the closes, so the window list empties once the loop's pending tasks run.
  shell.Pump();
  EXPECT_TRUE(shell.manager().GetWindows().empty());
}

TEST(RootWindowWin, CommandsDoNothingWithoutDebug) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto browser = shell.BrowserOf(window);
  // The list ends with an id that matches none of the named commands; without DEBUG every one of
  // them must be ignored, including Exit, so one window remains.
  for (int command : std::initializer_list<int>{client::kCommandAbout, client::kCommandExit, client::kCommandBack, client::kCommandForward,
                      client::kCommandReload, client::kCommandStop, client::kCommandFind, 32700}) {
    window->OnNativeCommand(command);
  }
  shell.Pump();
  EXPECT_EQ(browser->reload_count(), 0);
  EXPECT_EQ(browser->stop_count(), 0);
  EXPECT_FALSE(Contains(*shell.kit.log, "ShowFindDialog"));
  EXPECT_EQ(shell.manager().GetWindows().size(), 1u);
}

TEST(RootWindowWin, DraggableRegionsOfThePageMoveTheWindowInTheCaptionStrip) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto browser = shell.BrowserOf(window);
  // The first region marks the whole 56-pixel top band as draggable and the second cuts out a
  // 150-pixel block at the right edge; the window still only drags inside its 24-pixel caption
  // strip.
  browser->client()->OnDraggableRegionsChanged(browser, {{{0, 0, 1450, 56}, true}, {{1300, 0, 150, 56}, false}});
  EXPECT_TRUE(window->IsNativeDragPoint({100, 10}));
  // (100, 40) lies inside the draggable region but below the 24-pixel strip, so it is refused.
  EXPECT_FALSE(window->IsNativeDragPoint({100, 40}));    // below the caption strip
  EXPECT_FALSE(window->IsNativeDragPoint({1320, 10}));   // a button of the title bar
  // An empty region list clears the previous regions, so no point drags any more.
  browser->client()->OnDraggableRegionsChanged(browser, {});
  EXPECT_FALSE(window->IsNativeDragPoint({100, 10}));
}

// ---- Init ------------------------------------------------------------------------------------------------

TEST(RootWindowWin, InitLoadsThePageWithTheTokenButNeverLogsIt) {
  WindowSandbox shell;
  // The token is appended to the page address after "?", while update.log names only the bare
  // address, so its text never reaches the log file.
  shell.config().setLaunchToken("_tokenSECRET123");
  auto window = shell.OpenMainWindow();
  auto browser = shell.BrowserOf(window);
  EXPECT_EQ(browser->main_frame()->GetURL(), std::string(shelltest::kWindowPageUrl) + "?_tokenSECRET123");
  const std::string log = qztest::readFile(shell.options.box.cwd / "update.log");
  EXPECT_NE(log.find(std::string("createWebLauncher: ") + shelltest::kWindowPageUrl + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Current patcher file version : " + client::GetLauncherVersionText()), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

// A window made outside the manager, so the test can call Init from a thread other than the
// loop's.
TEST(RootWindowWin, InitOffTheMainThreadMakesTheWindowThere) {
  WindowSandbox shell;
  auto window = client::RootWindowWin::CreateInstance();
  std::thread other([&] {
    window->Init(&shell.manager(), false, false, engine::Rect{}, engine::BrowserSettings(), shelltest::kWindowPageUrl);
  });
  other.join();
  // Init from another thread posts the window's creation to the main loop, so nothing exists until
  // the loop runs.
  EXPECT_EQ(window->native_window(), nullptr);  // not made on the calling thread
  shell.Pump();
  ASSERT_NE(window->native_window(), nullptr);
  EXPECT_NE(window->GetWindowHandle(), 0u);
  // Forced close so the window made outside the manager does not outlive the sandbox.
  window->Close(true);
}

TEST(RootWindowWin, InitWithoutTokenLoadsThePageAsGiven) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  EXPECT_EQ(shell.BrowserOf(window)->main_frame()->GetURL(), shelltest::kWindowPageUrl);
}

// The registration runs beside the page's load; it is done by the time the window has gone.
TEST(RootWindowWin, TheMainWindowRegistersTheUrlProtocolBeforeItGoes) {
  WindowSandbox shell;
  shell.OpenMainWindow();
  // Dropping the test's references first leaves the manager with the last ones, so the context's
  // shutdown really ends the window and finishes its registration.
  shell.windows.clear();
  shell.context->Shutdown();  // the manager's references were the last
  std::string command;
  ASSERT_TRUE(platform::readUrlProtocolCommand(client::UrlProtocolName(), command));
  EXPECT_NE(command.find(platform::getExecutableFolder().string()), std::string::npos) << command;
}

TEST(RootWindowWin, InitRemovesStartupLogsAndFollowsTheEventLogConsent) {
  WindowSandbox shell;
  // The Log folder is a sibling of the working folder, not inside it.
  const std::filesystem::path logs = shell.options.box.cwd.parent_path() / "Log";
  std::filesystem::create_directories(logs);
  qztest::writeFile(logs / "StartupLog_202401010000.log", "old");
  qztest::writeFile(logs / "keep.log", "keep");
  // A stored refusal in the game options must win over telemetry that was switched on, so Init
  // turns telemetry off.
  shell.game_option->saveEventLog(0, 0);  // the user said no
  setTelemetryEnabled(true);
  shell.OpenMainWindow();
  EXPECT_FALSE(std::filesystem::exists(logs / "StartupLog_202401010000.log"));
  EXPECT_TRUE(std::filesystem::exists(logs / "keep.log"));
  EXPECT_FALSE(isTelemetryEnabled());
}

// The second game's first run starts without old cookies; later runs keep them.
TEST(RootWindowWin, SecondGameHousekeeping) {
  // The three openings below share one working folder, so each depends on the files the previous
  // one left.
  WindowSandbox shell({.country = L"NA", .title = L"CINDERFIELD"});
  const std::filesystem::path cwd = shell.options.box.cwd;
  for (const char* name : {"Cookies", "Cookies-journal", "SteamLan.txt"}) qztest::writeFile(cwd / name, "x");
  auto first = shell.OpenMainWindow();
  // The empty delCok file marks that the first-run cleanup has happened.
  EXPECT_TRUE(std::filesystem::exists(cwd / "delCok"));
  EXPECT_EQ(std::filesystem::file_size(cwd / "delCok"), 0u);
  for (const char* name : {"Cookies", "Cookies-journal", "SteamLan.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(cwd / name)) << name;
  }

  // With delCok and service.ini present nothing is removed.
  for (const char* name : {"Cookies", "Cookies-journal", "SteamLan.txt", "service.ini"}) {
    qztest::writeFile(cwd / name, "x");
  }
  shell.OpenMainWindow();
  for (const char* name : {"Cookies", "Cookies-journal", "SteamLan.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(cwd / name)) << name;
  }
  // delCok present, service.ini missing: the cookies go, delCok stays.
  std::filesystem::remove(cwd / "service.ini");
  // Without service.ini the cleanup runs again even though delCok exists, and delCok is kept.
  shell.OpenMainWindow();
  EXPECT_FALSE(std::filesystem::exists(cwd / "Cookies"));
  EXPECT_TRUE(std::filesystem::exists(cwd / "delCok"));
}

// ---- OnPageReady ---------------------------------------------------------------------------------------------

TEST(RootWindowWin, PageReadySendsTheFirstStateInOrderAndShowsTheWindow) {
  // The marking window makes the three overridden steps visible in the same script list as the
  // real page calls.
  WindowSandbox shell({}, &MarkingRootWindow::Make);
  // The second and third lines of patcher_version become the last two parts of the version, 3 and
  // 7 giving '1.3.7'; without the file the page gets '1.0.0'.
  qztest::writeFile(shell.options.box.cwd / "patcher_version", "3\n7");
  auto window = shell.OpenMainWindow();
  auto browser = shell.BrowserOf(window);
  // Clears what creation and loading already sent, so only OnPageReady's own scripts are compared.
  browser->main_frame()->ClearScripts();
  shell.kit.log->clear();

  window->OnPageReady();
  std::wstring mac;
  client::getMacAddress(mac);
  const Strings expected = {
      "setVersion('1.3.7')",
      "//SetServiceLanguage(1,0)",
      "//SendSteamState",
      "setLauncherDisplayMode(false)",
      client::BuildPageCall("setMacAddr", {mac}),
      "//SendLanguage",
  };
  EXPECT_EQ(shell.Scripts(window), expected);
  EXPECT_TRUE(shell.NativeOf(*window)->IsVisible());
  EXPECT_TRUE(client::RootWindowWin::IsPageReady());
  EXPECT_FALSE(client::RootWindowWin::IsSplashHeld());

  // A second "Ready" repeats the state but not the "Start Patcher" event, which the log names once.
  window->OnPageReady();
  // The Start Patcher event is sent and logged once per process, however many times the page
  // reports ready.
  EXPECT_EQ(Count(shell.telemetry.ids(), eTelemetry_StartPatcher), 1u);
  const std::string log = qztest::readFile(shell.options.box.cwd / "update.log");
  const std::string line = "[INFO\t] CALL SEND POST : SEND_DATA_PATCHER_START\n";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  // Everything else is resent in full: two Ready calls give exactly twice the first list.
  EXPECT_EQ(shell.Scripts(window).size(), 2 * expected.size());
}

TEST(RootWindowWin, PageReadyWithoutVersionFileAndInMiniMode) {
  WindowSandbox shell;
  // Mini mode stored in the game options switches the page's display mode and the process-wide
  // window size to 955 x 660.
  ASSERT_TRUE(shell.game_option->parseOptionJson("launcherMiniMode:1"));
  auto window = shell.OpenMainWindow();
  window->OnPageReady();
  const Strings scripts = shell.Scripts(window);
  EXPECT_TRUE(Contains(scripts, "setVersion('1.0.0')"));
  EXPECT_TRUE(Contains(scripts, "setLauncherDisplayMode(true)"));
  EXPECT_EQ(client::RootWindowWin::GetWindowSize(), (engine::Size{955, 660}));
}

// COUNTRY "NA": the user's locale picks the web language, and on the first run (no Lan.txt) also
// the launcher language; both know only EN, SP, FR and DE, anything else is EN.
TEST(RootWindowWin, NaLanguageSteps) {
  struct Row {
    const char* locale;
    const char* lan_before;  // null: no Lan.txt yet
    const wchar_t* web;
    const char* code;        // written to Lan.txt and Resource.ini; null: nothing written
  } rows[] = {
      {"es_ES.UTF-8", nullptr, L"EN", "EN"},  // the locale says ES, which is not a launcher code
      {"fr_FR.UTF-8", nullptr, L"FR", "FR"},
      {"de_DE.UTF-8", nullptr, L"DE", "DE"},
      {"C", nullptr, L"EN", "EN"},
      {"fr_FR.UTF-8", "DE", L"FR", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    ::setenv("LC_ALL", row.locale, 1);
    WindowSandbox shell({.country = L"NA"});
    const std::filesystem::path cwd = shell.options.box.cwd;
    if (row.lan_before) qztest::writeFile(cwd / "Lan.txt", row.lan_before);
    auto window = shell.OpenMainWindow();
    window->OnPageReady();
    EXPECT_EQ(shell.game_option->getWebLanguage(), row.web);
    if (row.code) {
      EXPECT_EQ(qztest::readFile(cwd / "Lan.txt"), row.code);
      EXPECT_NE(qztest::readFile(cwd / "Resource.ini").find(std::string("_") + row.code + "_"), std::string::npos);
      // The code chosen for the launcher is also kept on the window, matching what was written to
      // Lan.txt.
      EXPECT_EQ(window->launcher_language_code(), row.code);
    } else {
      // An existing Lan.txt means not the first run: only the web language follows the locale, and
      // neither file is touched.
      EXPECT_EQ(qztest::readFile(cwd / "Lan.txt"), row.lan_before);
      EXPECT_FALSE(std::filesystem::exists(cwd / "Resource.ini"));
    }
  }
  ::unsetenv("LC_ALL");
}

// ---- closing --------------------------------------------------------------------------------------------------

TEST(RootWindowWin, ClosingTheMainWindowCancelsTheRunAndEndsTheLoop) {
  WindowSandbox shell;
  // Empties the cancel channel of anything earlier tests left behind, so the later drain shows
  // only this close.
  DrainCancelChannel();
  auto window = shell.OpenMainWindow();
  auto browser = shell.BrowserOf(window);
  window->OnPageReady();
  ASSERT_TRUE(hasTelemetryQueueForTest());

  // "Close" from the page: a posted close request, handled from the loop.
  window->Close(false);
  EXPECT_TRUE(Contains(*shell.kit.log, "PostClose"));
  shell.Pump();
  EXPECT_EQ(DrainCancelChannel(), (std::vector<int>{ePatcherMessage_Cancel}));
  EXPECT_TRUE(browser->closed());
  EXPECT_EQ(Count(shell.telemetry.ids(), eTelemetry_UserCancel), 1u);
  EXPECT_FALSE(hasTelemetryQueueForTest());
  EXPECT_EQ(window->GetWindowHandle(), 0u);
  EXPECT_TRUE(shell.manager().GetWindows().empty());
  // The main window's close cancels the patch run, sends the user-cancel telemetry once, ends the
  // telemetry queue, stops the window timer and quits the loop.
  EXPECT_EQ(shell.fake.quit_count(), 1);  // the last window ends the loop
  EXPECT_EQ(shell.fake.ActiveTimerCount(), 0u);
}

TEST(RootWindowWin, ForcedCloseReportsTheWindowGoneOnce) {
  WindowSandbox shell;
  auto first = shell.OpenMainWindow();
  auto second = shell.OpenMainWindow();
  // A forced close of both windows still quits the loop only once.
  shell.manager().CloseAllWindows(true);
  shell.Pump();
  EXPECT_TRUE(shell.manager().GetWindows().empty());
  EXPECT_TRUE(shell.BrowserOf(first) == nullptr);
  EXPECT_EQ(shell.fake.quit_count(), 1);
}

TEST(RootWindowWin, ClosingAPopupDoesNotCancelTheRun) {
  WindowSandbox shell;
  auto main = shell.OpenMainWindow();
  DrainCancelChannel();
  // The page opens a popup: the manager prepares its window, the engine makes its browser.
  engine::WindowInfo info;
  engine::ClientPtr client;
  engine::BrowserSettings settings;
  // The popup's features ask for a 400 x 300 window at 10, 20; the bounds asserted below show only
  // the size is taken.
  engine::PopupFeatures features{10, 20, 400, 300, true, true, true, true};
  // The manager prepares the popup's window info and client; the browser comes later from the
  // engine, imitated here by FakeBrowser::Make and OnAfterCreated.
  ASSERT_TRUE(shell.manager().CreateRootWindowAsPopup(false, false, features, info, client, settings));
  shell.Pump();
  auto popup = shell.windows.back();
  auto popup_browser = engine::FakeBrowser::Make(90, true, client, "https://www.example.com/popup", info);
  client->OnAfterCreated(popup_browser);
  ASSERT_NE(popup->GetWindowHandle(), 0u);
  EXPECT_EQ(popup_browser->window_info().parent, popup->GetWindowHandle());
  EXPECT_TRUE(shell.NativeOf(*popup)->IsVisible());
  // Centred like the main window: 760 + 400 + 760 = 1920 and 390 + 300 + 390 = 1080.
  EXPECT_EQ(shell.NativeOf(*popup)->params().bounds, (engine::Rect{760, 390, 400, 300}));

  // The option window's "FBClose": options saved, then the same close as "Close".
  popup->CloseSavingOptions();
  shell.Pump();
  // A popup's close leaves the patch run alone and does not quit the loop; only the main window's
  // close sends the cancel.
  EXPECT_TRUE(DrainCancelChannel().empty());
  EXPECT_TRUE(popup_browser->closed());
  EXPECT_EQ(shell.manager().GetWindows().size(), 1u);
  EXPECT_EQ(shell.fake.quit_count(), 0);

  main->Close(false);
  shell.Pump();
  EXPECT_EQ(DrainCancelChannel(), (std::vector<int>{ePatcherMessage_Cancel}));
}

TEST(RootWindowWin, CloseOfAWindowNeverMadeSendsNothing) {
  WindowSandbox shell;
  auto window = client::RootWindowWin::CreateInstance();
  // Neither close form on a window that was never initialised may send the user-cancel telemetry.
  window->Close(false);
  window->Close(true);
  EXPECT_FALSE(shell.telemetry.contains(eTelemetry_UserCancel));
}

TEST(RootWindowWin, CloseSavingOptionsClosesPopupsOnly) {
  WindowSandbox shell;
  auto main = shell.OpenMainWindow();
  // Saving options and closing applies to popups only; on the main window nothing is posted and
  // the window stays.
  main->CloseSavingOptions();
  shell.Pump();
  EXPECT_FALSE(Contains(*shell.kit.log, "PostClose"));
  EXPECT_EQ(shell.manager().GetWindows().size(), 1u);
}

// ---- start-up watchdog -------------------------------------------------------------------------------------------

TEST(RootWindowWin, WatchdogFiresOnceAfterSixtySeconds) {
  WindowSandbox shell;
  // An empty process table: this process does not count as the launcher, so a firing watchdog
  // prompts but does not end it.
  qztest::ScopedFakeProcessTable processes;  // this process is not the launcher: it is not ended
  auto window = shell.OpenMainWindow();
  // The timeout is measured on the manual tick clock and checked on timer ticks: at 59990 ms
  // nothing happens, and at 60000 ms the next tick prompts.
  shell.clock.advance(59990);
  shell.fake.AdvanceClock(100);
  EXPECT_TRUE(shell.prompt->requests().empty());
  shell.clock.advance(10);
  shell.fake.AdvanceClock(10);
  ASSERT_EQ(shell.prompt->requests().size(), 1u);
  EXPECT_EQ(shell.prompt->requests()[0].caption, L"Patcher Error");
  // Another two minutes with more ticks bring no second prompt, so the watchdog fires only once.
  shell.clock.advance(120000);
  shell.fake.AdvanceClock(1000);
  EXPECT_EQ(shell.prompt->requests().size(), 1u);
}

TEST(RootWindowWin, WatchdogNeverFiresAfterPageReady) {
  WindowSandbox shell;
  qztest::ScopedFakeProcessTable processes;
  // Here this process is listed under the launcher's image name, so a firing watchdog would end
  // the test process itself.
  processes->processes = {{platform::currentProcessId(), client::kLauncherImageName}};
  auto window = shell.OpenMainWindow();
  shell.clock.advance(30000);
  shell.fake.AdvanceClock(10);
  window->OnPageReady();
  shell.clock.advance(60000);
  shell.fake.AdvanceClock(1000);
  EXPECT_TRUE(shell.prompt->requests().empty());
}

// A prompt that makes the page ready while it is open.
class ReadyWhileAsking : public platform::Prompt {
 public:
  std::function<void()> on_show;
  int shown = 0;
  // Always answers Ok and runs on_show while the message is open, letting a test change state
  // during the prompt.
  platform::PromptAnswer show(const platform::PromptRequest& request) override {
    ++shown;
    if (on_show) on_show();
    return platform::PromptAnswer::Ok;
  }
};

TEST(RootWindowWin, WatchdogSparesALauncherThatGotReadyWhileTheMessageWasOpen) {
  WindowSandbox shell;
  qztest::ScopedFakeProcessTable processes;
  processes->processes = {{platform::currentProcessId(), client::kLauncherImageName}};
  auto window = shell.OpenMainWindow();
  auto prompt = std::make_shared<ReadyWhileAsking>();
  // The page turns ready while the watchdog's message is open, so the watchdog must recheck
  // readiness after the prompt before ending the process.
  prompt->on_show = [window] { window->OnPageReady(); };
  auto previous = platform::setPrompt(prompt);
  shell.clock.advance(60000);
  shell.fake.AdvanceClock(10);  // would end this process if the launcher were ended
  // Restores the sandbox's scripted prompt before the sandbox goes away.
  platform::setPrompt(previous);
  EXPECT_EQ(prompt->shown, 1);
}

// Runs a launcher window that is this process until `end_start_up` makes it end itself (exit code
// 9; in silent mode without any message, which would end the child with 5 instead).
void RunLauncherUntilItEnds(bool silent,
                            const std::function<void(WindowSandbox&, std::shared_ptr<client::RootWindowWin>)>& end_start_up) {
  WindowSandbox shell;
  shell.config().setSilentMode(silent);
  qztest::ScopedFakeProcessTable processes;
  // With this process listed under the launcher's image name, ending the start-up really ends this
  // process.
  processes->processes = {{1, "init"}, {platform::currentProcessId(), client::kLauncherImageName}};
  auto prompt = std::make_shared<ReadyWhileAsking>();
  // In silent mode any prompt is an error, so showing one exits with 5 and fails the expected code
  // 9.
  if (silent) prompt->on_show = [] { std::_Exit(5); };
  platform::setPrompt(prompt);
  end_start_up(shell, shell.OpenMainWindow());
  // Reached only if the launcher did not end itself; exit code 0 then fails the expectation of 9,
  // and _Exit skips every destructor.
  std::_Exit(0);
}

void RunLauncherPastTheTimeout(bool silent) {
  RunLauncherUntilItEnds(silent, [](WindowSandbox& shell, std::shared_ptr<client::RootWindowWin>) {
    shell.clock.advance(60000);
    shell.fake.AdvanceClock(10);
  });
}

TEST(RootWindowWinDeathTest, WatchdogEndsTheLauncher) {
  // gtest's threadsafe style re-runs the test binary for each child, which it recommends when the
  // process may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunLauncherPastTheTimeout(false), ::testing::ExitedWithCode(9), "");
  EXPECT_EXIT(RunLauncherPastTheTimeout(true), ::testing::ExitedWithCode(9), "");
}

// A launcher page that cannot be loaded ends the start-up at once, as the watchdog does after 60 s.
constexpr char kFailingPage[] = "http://127.0.0.1:9/index.html";

void FailThePageLoad(WindowSandbox& shell, const std::shared_ptr<client::RootWindowWin>& window) {
  auto browser = shell.BrowserOf(window);
  // A load error on the main frame followed by the end of loading is the failure path; the page
  // never reported ready.
  browser->client()->OnLoadError(browser, browser->main_frame(), -102, "net::ERR_CONNECTION_REFUSED", kFailingPage);
  browser->client()->OnLoadingStateChange(browser, false, false, false);
}

TEST(RootWindowWin, APageThatCannotLoadEndsTheStartUpAtOnceWithTheReason) {
  // The message text comes from the [EN] entry written to config.ini, followed by a blank line and
  // the engine's error text and address.
  WindowSandbox shell({.config_lines = "LANGUAGE=EN\n[EN]\n79=The launcher could not start.\n"});
  qztest::ScopedFakeProcessTable processes;  // this process is not the launcher: it is not ended
  auto window = shell.OpenMainWindow();
  auto* splash = shell.kit.splashes.back();
  FailThePageLoad(shell, window);
  EXPECT_FALSE(splash->IsVisible());
  // The engine callback only hides the splash; the prompt is posted to the loop, so nothing shows
  // until Pump.
  EXPECT_TRUE(shell.prompt->requests().empty()) << "the message comes from the loop, not the engine's callback";
  shell.Pump();
  ASSERT_EQ(shell.prompt->requests().size(), 1u);
  EXPECT_EQ(shell.prompt->requests()[0].caption, L"Patcher Error");
  EXPECT_EQ(shell.prompt->requests()[0].text,
            L"The launcher could not start.\n\nnet::ERR_CONNECTION_REFUSED: " + platform::utf8ToWide(kFailingPage));
  // Neither the splash's warning nor the watchdog follows.
  shell.clock.advance(120000);
  shell.fake.AdvanceClock(1000);
  shell.Pump();
  EXPECT_EQ(shell.prompt->requests().size(), 1u);
}

TEST(RootWindowWin, ALoadFailureAfterReadyEndsNothing) {
  WindowSandbox shell;
  qztest::ScopedFakeProcessTable processes;
  auto window = shell.OpenMainWindow();
  window->OnPageReady();
  // Once the page has reported ready, the same load failure starts no shutdown and shows no
  // message.
  FailThePageLoad(shell, window);  // a reload that fails later
  shell.Pump();
  EXPECT_TRUE(shell.prompt->requests().empty());
}

void RunLauncherWithAPageThatCannotLoad(bool silent) {
  RunLauncherUntilItEnds(silent, [](WindowSandbox& shell, std::shared_ptr<client::RootWindowWin> window) {
    FailThePageLoad(shell, window);
    shell.Pump();
  });
}

TEST(RootWindowWinDeathTest, APageThatCannotLoadEndsTheLauncher) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunLauncherWithAPageThatCannotLoad(false), ::testing::ExitedWithCode(9), "");
  EXPECT_EXIT(RunLauncherWithAPageThatCannotLoad(true), ::testing::ExitedWithCode(9), "");
}

TEST(RootWindowWin, TerminateOwnProcessSparesOtherNames) {
  WindowSandbox shell;
  qztest::ScopedFakeProcessTable processes;
  // Only a process that is this process and carries the launcher's image name is ended: this pid
  // has another name, and pid 4242 with the launcher's name is not this process.
  processes->processes = {{platform::currentProcessId(), "RootWindowTests"}, {4242, client::kLauncherImageName}};
  auto window = shell.OpenMainWindow();
  window->TerminateOwnProcess();  // still here
  EXPECT_TRUE(processes->terminated.empty());
}

// ---- window operations -------------------------------------------------------------------------------------------

TEST(RootWindowWin, WindowOperations) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto* native = shell.NativeOf(*window);
  shell.kit.log->clear();
  window->Show(client::RootWindow::kShowMaximized);
  window->Show(client::RootWindow::kShowMinimized);
  // A show state other than maximised or minimised shows the window normally; Minimize and Hide
  // log as Show(minimized) and Show(hidden).
  window->Show(7);
  window->Minimize();
  window->Hide();
  window->SetBounds(10, 20, 300, 200);
  EXPECT_EQ(*shell.kit.log, (Strings{"Show(maximized)", "Show(minimized)", "Show(normal)", "Show(minimized)",
                                     "Show(hidden)", "SetBounds(10,20,300,200)"}));
  // The browser follows the window's size.
  EXPECT_EQ(shell.BrowserOf(window)->GetWindowBounds(), (engine::Rect{0, 0, 300, 200}));
  EXPECT_EQ(window->GetDeviceScaleFactor(), 1.0f);
  EXPECT_EQ(window->GetWindowHandle(), native->GetHandle());
  EXPECT_EQ(window->GetBrowser(), shell.BrowserOf(window));
}

TEST(RootWindowWin, DisplayModeSwitchMovesAndResizes) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto* native = shell.NativeOf(*window);
  // The window starts in normal mode, so a request other than 1 leaves it at its normal bounds.
  window->SetDisplayMode(2);
  EXPECT_EQ(native->GetBounds(), (engine::Rect{235, 140, 1450, 800}));
  window->SetDisplayMode(1);
  // Mode 1 resizes the native window to 957 x 662 while the stored window size reads 955 x 660,
  // and the browser follows the native size.
  EXPECT_EQ(native->GetBounds(), (engine::Rect{485, 210, 957, 662}));
  EXPECT_EQ(client::RootWindowWin::GetWindowSize(), (engine::Size{955, 660}));
  EXPECT_EQ(shell.BrowserOf(window)->GetWindowBounds(), (engine::Rect{0, 0, 957, 662}));
  window->SetDisplayMode(0);
  // Back in mode 0 the window returns to its normal origin at 1452 x 802, while the stored size is
  // again 1450 x 800.
  EXPECT_EQ(native->GetBounds(), (engine::Rect{235, 140, 1452, 802}));
  EXPECT_EQ(client::RootWindowWin::GetWindowSize(), (engine::Size{1450, 800}));
}

// Requests for the mode the window is in already (the page repeats them) leave the window where it
// is; only a change moves it.
TEST(RootWindowWin, RepeatedDisplayModeRequestsLeaveTheWindowInPlace) {
  // Each row lists the modes requested in turn and the native bounds expected after the last one.
  struct Row {
    std::vector<int> modes;
    engine::Rect bounds;
  } rows[] = {
      {{0, 0, 0}, {235, 140, 1450, 800}},
      {{1, 0, 7}, {235, 140, 1452, 802}},
      {{1, 1, 1}, {485, 210, 957, 662}},
      {{1, 1, 0, 0}, {235, 140, 1452, 802}},
  };
  for (const Row& row : rows) {
    WindowSandbox shell;
    auto window = shell.OpenMainWindow();
    for (int mode : row.modes) window->SetDisplayMode(mode);
    EXPECT_EQ(shell.NativeOf(*window)->GetBounds(), row.bounds) << testing::PrintToString(row.modes);
    // The stored window size is shared by the whole process, so each row resets to mode 0 before
    // the next row's sandbox.
    window->SetDisplayMode(0);  // the window size is process-wide: the next row starts normal
  }
}

TEST(RootWindowWin, ErrorBoxUnlessSilent) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  window->ShowErrorBox("disk full");
  ASSERT_EQ(shell.prompt->requests().size(), 1u);
  EXPECT_EQ(shell.prompt->requests()[0].caption, L"Error");
  EXPECT_EQ(shell.prompt->requests()[0].text, L"disk full");
  shell.config().setSilentMode(true);
  window->ShowErrorBox("again");
  // In silent mode the error box is skipped, so the prompt count stays at one.
  EXPECT_EQ(shell.prompt->requests().size(), 1u);
}

TEST(RootWindowWin, WithControlsTheAddressFieldFollowsThePage) {
  WindowSandbox shell;
  shell.manager().CreateRootWindow(true, false, engine::Rect{0, 0, 800, 600}, "https://news.example/a");
  auto window = shell.windows.back();
  auto* native = shell.NativeOf(*window);
  // With controls the window is the 600 asked for plus the 24-pixel edit strip, and it is centred:
  // 560 + 800 + 560 = 1920 and 228 + 624 + 228 = 1080.
  EXPECT_EQ(native->params().bounds, (engine::Rect{560, 228, 800, 624}));
  EXPECT_TRUE(Contains(*shell.kit.log, "CreateEditControl(0,0,512,24,14)"));
  auto browser = shell.BrowserOf(window);
  browser->Navigate("https://news.example/b");
  EXPECT_EQ(native->edit_text(), "https://news.example/b");
  // Enter in the edit field loads the typed address into the main frame, the reverse of the field
  // following the browser's navigation.
  window->OnNativeEditEnter("https://news.example/c");
  EXPECT_EQ(browser->main_frame()->GetURL(), "https://news.example/c");
}

}  // namespace
