// The launcher's root windows on the recording engine and the recording native window kit: game
// options and launcher settings in a sandbox of their own (the working folder is a fresh
// temporary folder; "config.ini" carries a telemetry salt so that telemetry records can be
// watched), a manual tick clock (the start stamp is taken at construction), scripted prompts,
// the standard message loop, an initialised main context whose manager makes RootWindowWin (or a
// test's subclass of it).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "tests/cefclient/RecordingNativeWindows.h"
#include "tests/environment/GameOptionTestUtil.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/ScopedInstance.h"
#include "tests/support/TelemetryRecorder.h"

namespace shelltest {

inline constexpr char kWindowPageUrl[] = "https://launcher.example.com/page/index.html";

struct WindowSandboxOptions {
  const wchar_t* country = L"KR";
  const wchar_t* title = L"STONEMARROW";
  std::string config_lines{};            // more "config.ini" lines of section CONFIG
  std::vector<std::string> switches{};   // command-line switches ("steam", ...)
  int dpi = 96;                          // 144 = scale 1.5
  std::string qa_test{};                 // "qa_test.txt" of the working folder, when not empty
};

struct WindowSandbox {
  using Maker = std::function<std::shared_ptr<client::RootWindowWin>()>;

  explicit WindowSandbox(WindowSandboxOptions o = {}, Maker maker = &client::RootWindowWin::CreateInstance)
      : options(o.country, o.title), cwd(options.box.cwd) {
    qztest::writeFile(options.box.exe / "config.ini",
                      "[CONFIG]\nTITLE=X\nTELEMETRY_SALT=test-salt\n" + o.config_lines);
    if (!o.qa_test.empty()) qztest::writeFile(options.box.cwd / "qa_test.txt", o.qa_test);
    options.config = options.box.make();
    options.config->setTitle(o.title);
    options.config->setCountry(o.country);
    config_swap.emplace(options.config.get());
    options.config->storeStartTick();
    options.writeGameFile("version = 0\nadaptor = 0\nwindowed = 1\nwidth = 1280\nheight = 720\n");
    game_option = options.make();
    options_swap.emplace(game_option.get());
    const int dpi = o.dpi;
    client::SetScreenDpiSource([dpi] { return dpi; });
    std::vector<std::string> switches = o.switches;
    switches.insert(switches.begin(), "launcher");
    context = std::make_unique<client::MainContextImpl>(engine::CommandLine::FromArgv(switches), true,
                                                        kWindowPageUrl);
    context->Initialize({}, {}, nullptr);
    previous_factory = client::RootWindowManager::SetRootWindowFactory([this, maker] {
      auto window = maker();
      windows.push_back(window);
      return window;
    });
  }
  ~WindowSandbox() {
    client::RootWindowManager::SetRootWindowFactory(previous_factory);
    // The manager's references are the last: its end takes the windows with it, as in the launcher.
    windows.clear();
    context->Shutdown();
    context.reset();
    client::SetScreenDpiSource({});
    options_swap.reset();
    config_swap.reset();
  }
  WindowSandbox(const WindowSandbox&) = delete;
  WindowSandbox& operator=(const WindowSandbox&) = delete;

  client::RootWindowManager& manager() { return *context->GetRootWindowManager(); }
  LauncherConfig& config() { return *options.config; }

  // The launcher's main window as the start-up opens it.
  std::shared_ptr<client::RootWindowWin> OpenMainWindow(const engine::Rect& bounds = {}) {
    manager().CreateRootWindow(false, false, bounds, std::string());
    return windows.back();
  }
  std::shared_ptr<engine::FakeBrowser> BrowserOf(const std::shared_ptr<client::RootWindowWin>& window) {
    return std::dynamic_pointer_cast<engine::FakeBrowser>(window->GetBrowser());
  }
  RecordingNativeWindow* NativeOf(const client::RootWindowWin& window) {
    return static_cast<RecordingNativeWindow*>(window.native_window());
  }
  // The page's scripts, oldest first.
  std::vector<std::string> Scripts(const std::shared_ptr<client::RootWindowWin>& window) {
    auto browser = BrowserOf(window);
    return browser ? browser->main_frame()->script_codes() : std::vector<std::string>{};
  }
  // Runs the loop's pending tasks (posted closes, messages).
  void Pump() { fake.RunPendingTasks(); }

  qztest::FakeTickSource clock;  // before the settings: their start stamp reads it
  envtest::OptionSandbox options;
  qztest::ScopedCurrentDir cwd;
  std::unique_ptr<GameOption> game_option;
  std::optional<qztest::ScopedInstance<LauncherConfig>> config_swap;
  std::optional<qztest::ScopedInstance<GameOption>> options_swap;
  qztest::ScopedScriptedPrompt prompt;
  qztest::TelemetryRecorder telemetry;
  engine::FakeEngine fake;
  client::MainMessageLoopStd loop;
  RecordingNativeWindowKit kit;
  std::unique_ptr<client::MainContextImpl> context;
  client::RootWindowManager::RootWindowFactory previous_factory;
  std::vector<std::shared_ptr<client::RootWindowWin>> windows;
};

}  // namespace shelltest
