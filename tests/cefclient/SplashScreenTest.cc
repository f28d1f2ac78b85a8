// The splash: which image it shows, and when it goes: once the page has loaded and is ready, when
// the window goes first (with the warning unless silent), after one second for a Steam launch, and
// at once for the second game's later windows. Nothing polls: the ends follow the events.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/splash_screen.h"
#include "tests/cefclient/RootWindowSandbox.h"

namespace {

using client::SplashImage;
using shelltest::WindowSandbox;
using shelltest::WindowSandboxOptions;

TEST(SplashImageChoice, ByTitleCountryAndFile) {
  struct Row {
    const wchar_t* title;
    const wchar_t* country;
    bool file;
    SplashImage image;
  } rows[] = {
      {L"CINDERFIELD", L"NA", true, {"SplashImage", 0}},
      {L"CINDERFIELD", L"KR", false, {"", 1019}},
      {L"STONEMARROW", L"JP", true, {"SplashImage", 0}},
      {L"STONEMARROW", L"JP", false, {"", 1020}},
      {L"STONEMARROW", L"TW", false, {"", 1016}},
      {L"STONEMARROW", L"CH", false, {"", 1021}},
      {L"STONEMARROW", L"RU", false, {"", 1017}},
      {L"STONEMARROW", L"NA", false, {"", 1017}},
      {L"STONEMARROW", L"TH", true, {"SplashImage", 0}},
      {L"STONEMARROW", L"KR", true, {"", 1018}},  // KR never takes the file
      {L"STONEMARROW", L"KR", false, {"", 1018}},
      {L"STONEMARROW", L"GT", true, {"", 1017}},
      {L"STONEMARROW", L"", false, {"", 1017}},
      {L"stonemarrow", L"jp", true, {"", 1017}},  // codes compare exactly
  };
  for (const Row& row : rows) {
    EXPECT_EQ(client::ChooseSplashImage(row.title, row.country, row.file), row.image)
        << platform::wideToUtf8(row.title) << " " << platform::wideToUtf8(row.country) << " " << row.file;
  }
}

TEST(SplashScreen, ShowsTheFileOfTheCurrentFolder) {
  WindowSandbox shell({.country = L"JP"});
  qztest::writeFile(shell.options.box.cwd / "SplashImage", "png");
  shell.OpenMainWindow();
  ASSERT_EQ(shell.kit.splashes.size(), 1u);
  EXPECT_EQ(shell.kit.splashes[0]->image(), (SplashImage{"SplashImage", 0}));
}

TEST(SplashScreen, EndsWhenThePageIsLoadedAndReady) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  ASSERT_EQ(shell.kit.splashes.size(), 1u);
  auto* splash = shell.kit.splashes[0];
  EXPECT_EQ(splash->image(), (SplashImage{"", 1018}));
  // The page has loaded (the recording engine loads at once) but has not said "Ready".
  EXPECT_TRUE(client::RootWindowWin::IsPageLoaded());
  EXPECT_TRUE(splash->IsVisible());
  EXPECT_TRUE(window->splash_waiting());
  shell.fake.AdvanceClock(5000);
  EXPECT_TRUE(splash->IsVisible());

  window->OnPageReady();
  EXPECT_FALSE(splash->IsVisible());
  EXPECT_FALSE(window->splash_waiting());
  // The window shows before the splash goes; no warning.
  const auto& log = *shell.kit.log;
  EXPECT_LT(std::find(log.begin(), log.end(), "Show(normal)"), std::find(log.begin(), log.end(), "SplashClosed"));
  shell.Pump();
  EXPECT_TRUE(shell.prompt->requests().empty());
}

TEST(SplashScreen, WaitsForTheLoadToo) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto browser = shell.BrowserOf(window);
  auto* splash = shell.kit.splashes[0];
  // A reload starts: "Ready" arrives while the page still loads.
  browser->client()->OnLoadingStateChange(browser, true, false, false);
  window->OnPageReady();
  EXPECT_TRUE(splash->IsVisible());
  browser->client()->OnLoadingStateChange(browser, false, false, false);
  EXPECT_FALSE(splash->IsVisible());
}

TEST(SplashScreen, WindowGoneBeforeReadyEndsItWithAWarning) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "with a display");
    WindowSandbox shell;
    shell.config().setSilentMode(silent);
    auto window = shell.OpenMainWindow();
    auto browser = shell.BrowserOf(window);
    // Still loading when the user closes the window.
    browser->client()->OnLoadingStateChange(browser, true, false, false);
    auto* splash = shell.kit.splashes.back();
    window->Close(true);
    EXPECT_FALSE(splash->IsVisible());
    shell.Pump();
    const auto requests = shell.prompt->requests();
    if (silent) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].caption, L"warning");
    }
  }
}

TEST(SplashScreen, SteamLaunchKeepsItForOneSecond) {
  WindowSandbox shell({.switches = {"--steam"}});
  shell.OpenMainWindow();
  auto* splash = shell.kit.splashes[0];
  shell.fake.AdvanceClock(999);
  EXPECT_TRUE(splash->IsVisible());
  shell.fake.AdvanceClock(1);
  EXPECT_FALSE(splash->IsVisible());
  shell.Pump();
  EXPECT_TRUE(shell.prompt->requests().empty());
}

TEST(SplashScreen, SecondGameWaitsOncePerProcess) {
  WindowSandbox shell({.country = L"NA", .title = L"CINDERFIELD"});
  shell.OpenMainWindow();
  shell.OpenMainWindow();
  ASSERT_EQ(shell.kit.splashes.size(), 2u);
  EXPECT_EQ(shell.kit.splashes[0]->image(), (SplashImage{"", 1019}));
  EXPECT_TRUE(shell.kit.splashes[0]->IsVisible());
  EXPECT_FALSE(shell.kit.splashes[1]->IsVisible());
}

TEST(SplashScreen, PopupAfterReadyEndsAtOnce) {
  WindowSandbox shell;
  auto main = shell.OpenMainWindow();
  main->OnPageReady();
  engine::WindowInfo info;
  engine::ClientPtr client;
  engine::BrowserSettings settings;
  shell.manager().CreateRootWindowAsPopup(false, false, {}, info, client, settings);
  auto popup_browser = engine::FakeBrowser::Make(91, true, client, "https://www.example.com/p", info);
  client->OnAfterCreated(popup_browser);
  ASSERT_EQ(shell.kit.splashes.size(), 2u);
  EXPECT_FALSE(shell.kit.splashes[1]->IsVisible());
}

}  // namespace
