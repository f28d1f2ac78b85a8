// The launcher's own window on the real engine, as the start-up opens it: launcher settings and
// game options in a sandbox, the working folder, the standard message loop, an initialised main
// context with the default page, the Qt window kit and the manager's factory of RootWindowWin.
// Suites derive from it, call UseSettings and StartShell (wrapped in ASSERT_NO_FATAL_FAILURE), and
// OpenWindow where the test wants the window open with its page ready. TearDown closes a window
// still open, shuts the shell down and puts the previous settings back. UI thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/qt/qt_native_window_kit.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/environment/GameOptionTestUtil.h"
#include "tests/support/ScopedInstance.h"

class QWebEngineView;

namespace qttest {

class LauncherWindowFixture : public ::testing::Test {
 protected:
  // The game's option file most suites start from.
  static constexpr char kGameFile[] = "version = 0\nadaptor = 0\nwindowed = 1\nwidth = 1280\nheight = 720\n";

  // Settings from `config_ini` (the "config.ini" beside the executable) for the country and title,
  // with the start tick stored; the game's option file `game_file` in its Documents folder
  // `game_folder`, "Resource.ini" in the working folder when given; the options made. Both are
  // installed as the process's instances.
  void UseSettings(const wchar_t* country, const wchar_t* title, const std::string& config_ini,
                   const std::string& game_file = kGameFile, const char* game_folder = "Stone Marrow",
                   const char* resource_ini = nullptr);
  // In `folder` (the sandbox's working folder when empty): the loop, the main context with the
  // page `page_url` (the default page when empty), initialised, the Qt window kit and the factory of
  // RootWindowWin.
  void StartShell(const std::filesystem::path& folder = {}, const std::string& page_url = {});
  // Opens the launcher window through the manager and waits until its page is ready: `window`
  // and its `view`.
  void OpenWindow();
  // Closes a window still open as the page's "Close" does and runs the loop until it ends.
  void CloseWindow();
  void TearDown() override;

  client::RootWindowManager* Manager() const { return context->GetRootWindowManager(); }

  std::unique_ptr<envtest::OptionSandbox> sandbox;
  std::unique_ptr<GameOption> options;
  std::optional<qztest::ScopedInstance<LauncherConfig>> config_swap;
  std::optional<qztest::ScopedInstance<GameOption>> options_swap;
  std::unique_ptr<qztest::ScopedCurrentDir> cwd;
  std::unique_ptr<client::MainMessageLoopStd> loop;
  std::unique_ptr<client::MainContextImpl> context;
  std::unique_ptr<client::QtNativeWindowKit> kit;
  client::RootWindowManager::RootWindowFactory previous_factory;
  std::shared_ptr<client::RootWindowWin> window;
  QWebEngineView* view = nullptr;
};

}  // namespace qttest
