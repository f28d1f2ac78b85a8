/*
 * These tests cover the main context, which is built from a command line, a flag and a launcher
 * address. It registers itself as MainContext::Get() for its lifetime, turns switches into engine,
 * browser and off-screen settings, and resolves the working, log and download paths. Initialize
 * creates the root window manager only when the engine starts, and Shutdown releases both. The
 * launcher address comes from the LAUNCHER_URL entry of config.ini, or else from a page folder
 * beside the executable, encoded as a file URL.
 */
#include <gtest/gtest.h>

#include <optional>

#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"
#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"
#include "Platform/ExecutablePath.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "tools/fixtures/TempDir.h"

namespace {

using client::MainContextImpl;

// The first argv entry is the program name, so `Line({})` is a command line with no switches.
engine::CommandLine Line(std::vector<std::string> args) {
  args.insert(args.begin(), "launcher");
  return engine::CommandLine::FromArgv(args);
}

// "#204060" and "rgb(1,2,3)" both become opaque ARGB (0xFF204060, 0xFF010203). An unreadable or
// empty value falls back to white, as does no switch at all.
TEST(MainContextImpl, BackgroundColourFromTheSwitch) {
  struct Case {
    const char* value;
    std::uint32_t color;
  } cases[] = {
      {nullptr, 0xFFFFFFFF},
      {"--background-color=#204060", 0xFF204060},
      {"--background-color=rgb(1,2,3)", 0xFF010203},
      {"--background-color=not-a-colour", 0xFFFFFFFF},
      {"--background-color=", 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    MainContextImpl context(c.value ? Line({c.value}) : Line({}), true, "");
    EXPECT_EQ(context.GetBackgroundColor(), c.color) << (c.value ? c.value : "none");
  }
}

// The inner block destroys the context before the check below, showing that destruction clears the
// registration. An empty address falls back to DefaultLauncherUrl().
TEST(MainContextImpl, RegistersItselfAndKeepsTheLauncherAddress) {
  {
    MainContextImpl context(Line({"--steam"}), true, "file:///opt/launcher/page/index.html");
    EXPECT_EQ(client::MainContext::Get(), &context);
    EXPECT_EQ(context.GetMainURL(), "file:///opt/launcher/page/index.html");
    EXPECT_TRUE(context.IsSteamLaunch());
  }
  EXPECT_EQ(client::MainContext::Get(), nullptr);
  MainContextImpl fallback(Line({}), true, "");
  EXPECT_EQ(fallback.GetMainURL(), MainContextImpl::DefaultLauncherUrl());
  EXPECT_FALSE(fallback.IsSteamLaunch());
}

// Without the switches the settings take their defaults (a cache path given before is cleared, a
// frame rate given before is kept); each switch reaches its setting.
TEST(MainContextImpl, PopulatesSettingsFromSwitches) {
  struct Case {
    std::vector<std::string> switches;
    bool multi_threaded;
    std::string cache_path;
    bool windowless;
    std::uint32_t background;
    int frame_rate;
    bool transparent;
    bool update_rect;
    std::optional<std::uint32_t> osr_background;  // checked when given
  } cases[] = {
      {{}, false, "", false, 0xFFFFFFFFu, 30, false, false, std::nullopt},
      {{"--multi-threaded-message-loop", "--cache-path=/tmp/c", "--off-screen-rendering-enabled",
        "--off-screen-frame-rate=60", "--transparent-painting-enabled", "--show-update-rect",
        "--background-color=#000"},
       true, "/tmp/c", true, 0xFF000000u, 60, true, true, 0xFF000000u},
  };
  // The cache path and frame rate are preset so the first case can show which earlier values
  // survive. "#000" expands to 0xFF000000 in both the engine and the off-screen settings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "no switches" : "every switch");
    MainContextImpl context(Line(c.switches), true, "");
    engine::EngineSettings settings;
    settings.cache_path = "/old";
    settings.windowless_rendering_enabled = false;
    context.PopulateSettings(&settings);
    EXPECT_EQ(settings.multi_threaded_message_loop, c.multi_threaded);
    EXPECT_EQ(settings.cache_path, c.cache_path);
    EXPECT_EQ(settings.windowless_rendering_enabled, c.windowless);
    EXPECT_EQ(settings.background_color, c.background);
    engine::BrowserSettings browser;
    browser.windowless_frame_rate = 30;
    context.PopulateBrowserSettings(&browser);
    EXPECT_EQ(browser.windowless_frame_rate, c.frame_rate);
    engine::OsrSettings osr;
    context.PopulateOsrSettings(&osr);
    EXPECT_EQ(osr.transparent_painting, c.transparent);
    EXPECT_EQ(osr.show_update_rect, c.update_rect);
    if (c.osr_background) {
      EXPECT_EQ(osr.background_color, *c.osr_background);
    }
  }
}

TEST(MainContextImpl, PathsFollowTheWorkingAndDocumentsFolders) {
  qztest::TempDir dir;
  qztest::ScopedCurrentDir cwd(dir.path());
  MainContextImpl context(Line({}), true, "");
  // The working directory is the canonical form of the current folder with a trailing '/', and
  // console.log sits directly inside it.
  const std::string work = std::filesystem::canonical(dir.path()).string() + "/";
  EXPECT_EQ(context.GetAppWorkingDirectory(), work);
  EXPECT_EQ(context.GetConsoleLogPath(), work + "console.log");

  context.SetDocumentsFolderSource([&] { return (dir / "Docs").string(); });
  EXPECT_EQ(context.GetDownloadPath("a.zip"), (dir / "Docs").string() + "/a.zip");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Docs"));  // created when missing
  // An empty documents path or one naming a file yields an empty download path rather than a path
  // into it.
  context.SetDocumentsFolderSource([] { return std::string(); });
  EXPECT_EQ(context.GetDownloadPath("a.zip"), "");
  qztest::writeFile(dir / "file", "x");
  context.SetDocumentsFolderSource([&] { return (dir / "file").string(); });
  EXPECT_EQ(context.GetDownloadPath("a.zip"), "");  // not a folder
}

TEST(MainContextImpl, InitializeMakesTheManagerOnlyWhenTheEngineStarts) {
  engine::FakeEngine fake;
  MainContextImpl context(Line({}), true, "");
  fake.set_initialize_result(false);
  // A failed engine start leaves no manager and keeps the context uninitialized, so Initialize can
  // be tried again.
  EXPECT_FALSE(context.Initialize({}, {}, nullptr));
  EXPECT_EQ(context.GetRootWindowManager(), nullptr);
  EXPECT_FALSE(context.initialized());

  fake.set_initialize_result(true);
  engine::EngineSettings settings;
  context.PopulateSettings(&settings);
  ASSERT_TRUE(context.Initialize({}, settings, std::make_shared<client::ClientAppBrowser>([] { return false; })));
  ASSERT_NE(context.GetRootWindowManager(), nullptr);
  EXPECT_TRUE(context.GetRootWindowManager()->QuitWhenLastWindowCloses());
  // The settings filled by PopulateSettings are what the engine receives; with no switch the
  // background is white.
  EXPECT_EQ(fake.settings().background_color, 0xFFFFFFFFu);
  // Shutdown drops the manager and shuts the engine down as well.
  context.Shutdown();
  EXPECT_EQ(context.GetRootWindowManager(), nullptr);
  EXPECT_TRUE(fake.shut_down());
  EXPECT_TRUE(context.shut_down());
}

}  // namespace

namespace {

// The fallback is built from platform::getExecutableFolder(), not from options.executableFolder,
// so a missing or empty LAUNCHER_URL never points into the temporary folder.
TEST(MainContextImpl, LauncherUrlComesFromTheSettingsOrIsThePageBesideTheExecutable) {
  const std::string beside = "file://" + (platform::getExecutableFolder() / "page" / "index.html").string();
  struct Case {
    const char* ini;
    std::string url;
  } cases[] = {
      {"[CONFIG]\r\nLAUNCHER_URL=file:///opt/launcher/page/index.html\r\n",
       "file:///opt/launcher/page/index.html"},
      {"[CONFIG]\r\nTITLE=STONEMARROW\r\n", beside},
      {"[CONFIG]\r\nLAUNCHER_URL=\r\n", beside},
  };
  for (const auto& c : cases) {
    qztest::TempDir dir;
    qztest::writeFile(dir / "config.ini", c.ini);
    LauncherConfig::Options options;
    options.executableFolder = dir.path();
    options.currentFolder = dir.path();
    LauncherConfig config(options);
    // The config instance is set for the read and reset right after, so no later test reads this
    // temporary config.
    LauncherConfig::setInstanceForTest(&config);
    EXPECT_EQ(MainContextImpl::ReadLauncherUrl(), c.url) << c.ini;
    LauncherConfig::setInstanceForTest(nullptr);
  }
}

// A trailing '/' is absorbed and ".." is resolved. Each folder name is percent-encoded: a space
// becomes %20, '#' becomes %23 and '%' becomes %25.
TEST(MainContextImpl, TheDefaultPageIsAFileUrlWithEachNameEncoded) {
  struct Case {
    const char* folder;
    const char* url;
  } cases[] = {
      {"/opt/launcher", "file:///opt/launcher/page/index.html"},
      {"/opt/launcher/", "file:///opt/launcher/page/index.html"},
      {"/home/me/My Games/#1 100%", "file:///home/me/My%20Games/%231%20100%25/page/index.html"},
      {"/opt/old/../launcher", "file:///opt/launcher/page/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(MainContextImpl::DefaultLauncherUrl(c.folder), c.url) << c.folder;
}

}  // namespace
