// The launcher shell around the real engine, as the start-up builds it: game options and launcher
// settings in a sandbox (a fake machine with one display adapter), the standard message loop, an
// initialised main context with the given switches and the default launcher page, and recording
// root windows that host real browser windows (off-screen ones in `windows.osr_parent` when a
// window is opened with off-screen rendering). UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "tests/cefclient/RecordingRootWindow.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/environment/GameOptionTestUtil.h"
#include "tests/support/ScopedInstance.h"

namespace qttest {

struct LauncherShellOnQt {
  explicit LauncherShellOnQt(std::vector<std::string> switches = {}) {
    sandbox = std::make_unique<envtest::OptionSandbox>(L"NA");
    sandbox->machine->direct3D11 = true;
    sandbox->machine->dxgiNames = {"Qt Test Adapter"};
    sandbox->machine->adapters = {{"Qt Test Adapter", {{2560, 1440}, {1920, 1080}, {1280, 720}}}};
    sandbox->writeGameFile("version = 0\nadaptor = 0\nwindowed = 1\nwidth = 1920\nheight = 1080\n"
                           "graphicOption = 3\ntextureQuality = 1\n");
    config_swap.emplace(sandbox->config.get());
    options = sandbox->make();
    options_swap.emplace(options.get());
    loop = std::make_unique<client::MainMessageLoopStd>();
    switches.insert(switches.begin(), "launcher");
    context = std::make_unique<client::MainContextImpl>(engine::CommandLine::FromArgv(switches), true, PageUrl());
    windows = std::make_unique<shelltest::ScopedRecordingWindows>(true);
  }
  // Shuts the engine down with the main context: Qt widgets of the test must be gone before.
  ~LauncherShellOnQt() {
    CloseBrowsers();
    windows.reset();
    if (context) context->Shutdown();
    context.reset();
    loop.reset();
    options_swap.reset();
    config_swap.reset();
  }
  LauncherShellOnQt(const LauncherShellOnQt&) = delete;
  LauncherShellOnQt& operator=(const LauncherShellOnQt&) = delete;

  // Initialises the main context (the engine is the test executable's); false when it fails.
  bool Start() { return context->Initialize({}, {}, nullptr); }
  void CloseBrowsers() {
    for (const auto& window : windows->windows) {
      if (auto browser = window->GetBrowser()) browser->CloseBrowser(true);
    }
    WaitUntil([] { return false; }, 50);
  }
  // A root window made by the manager, showing the launcher page; null when none was made.
  std::shared_ptr<shelltest::RecordingRootWindow> OpenWindow(bool with_osr, const engine::Rect& bounds) {
    const size_t before = windows->windows.size();
    context->GetRootWindowManager()->CreateRootWindow(false, with_osr, bounds, "");
    return windows->windows.size() > before ? windows->windows.back() : nullptr;
  }

  std::unique_ptr<envtest::OptionSandbox> sandbox;
  std::unique_ptr<GameOption> options;
  std::optional<qztest::ScopedInstance<LauncherConfig>> config_swap;
  std::optional<qztest::ScopedInstance<GameOption>> options_swap;
  std::unique_ptr<client::MainMessageLoopStd> loop;
  std::unique_ptr<client::MainContextImpl> context;
  std::unique_ptr<shelltest::ScopedRecordingWindows> windows;
};

}  // namespace qttest
