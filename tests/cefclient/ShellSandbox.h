// The launcher shell on the recording engine, as the start-up builds it: game options and launcher
// settings in a sandbox of their own (HOME and the XDG folders inside a temporary folder, which is
// also the working folder), the fake engine, the standard message loop over it, and an
// initialised main context with its root window manager. Recording root windows are installed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "tests/cefclient/RecordingRootWindow.h"
#include "tests/environment/GameOptionTestUtil.h"
#include "tests/support/ScopedInstance.h"

namespace shelltest {

inline constexpr char kLauncherPageUrl[] = "https://launcher.example.com/page/index.html";

struct ShellSandbox {
  explicit ShellSandbox(std::vector<std::string> switches = {}, const wchar_t* country = L"KR",
                        const wchar_t* title = L"STONEMARROW", bool host_browser = true)
      : options(country, title), cwd(options.box.cwd), windows(host_browser) {
    config_swap.emplace(options.config.get());
    // A game that ran before; the launcher option file is still to be written.
    options.writeGameFile("version = 0\nadaptor = 0\nwindowed = 1\nwidth = 1280\nheight = 720\n");
    game_option = options.make();
    options_swap.emplace(game_option.get());
    switches.insert(switches.begin(), "launcher");
    context = std::make_unique<client::MainContextImpl>(engine::CommandLine::FromArgv(switches), true,
                                                        kLauncherPageUrl);
    context->Initialize({}, {}, nullptr);
  }
  ~ShellSandbox() {
    context->Shutdown();
    windows.windows.clear();
    context.reset();
    options_swap.reset();
    config_swap.reset();
  }
  ShellSandbox(const ShellSandbox&) = delete;
  ShellSandbox& operator=(const ShellSandbox&) = delete;

  client::RootWindowManager& manager() { return *context->GetRootWindowManager(); }
  // A main window showing the launcher page (its browser made on the fake engine).
  std::shared_ptr<RecordingRootWindow> OpenMainWindow() {
    manager().CreateRootWindow(false, false, engine::Rect{}, std::string());
    return windows.windows.back();
  }
  std::shared_ptr<engine::FakeBrowser> BrowserOf(const std::shared_ptr<RecordingRootWindow>& window) {
    return std::dynamic_pointer_cast<engine::FakeBrowser>(window->GetBrowser());
  }

  envtest::OptionSandbox options;
  qztest::ScopedCurrentDir cwd;
  std::unique_ptr<GameOption> game_option;
  std::optional<qztest::ScopedInstance<LauncherConfig>> config_swap;
  std::optional<qztest::ScopedInstance<GameOption>> options_swap;
  engine::FakeEngine fake;
  client::MainMessageLoopStd loop;
  ScopedRecordingWindows windows;
  std::unique_ptr<client::MainContextImpl> context;
};

}  // namespace shelltest
