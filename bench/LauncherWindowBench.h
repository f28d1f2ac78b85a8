// What the launcher-window benchmarks share: pumping the UI loop, medians, a private home folder,
// and the launcher's shell on the Qt engine as the start-up builds it (the engine with the
// launcher's browser and renderer applications, the standard message loop, the main context with
// the page, the Qt window kit and the manager's factory of RootWindowWin). UI thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"
#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/qt/qt_native_window_kit.h"
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"

namespace qzbench {

// Pumps the UI loop, at most `slice_ms` at a time, until `done` holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 30000, int slice_ms = 5) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, slice_ms);
  }
  return true;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A fresh folder /tmp/<name>-XXXXXX with HOME and the XDG folders pointing into it; empty when it
// cannot be made.
inline std::filesystem::path MakePrivateHome(const std::string& name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  const std::filesystem::path folder = pattern;
  setenv("HOME", folder.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder / ".local/share").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (folder / "Documents").c_str(), 1);
  return folder;
}

class LauncherWindowShell {
 public:
  // Starts the engine under the program's name with its cache in `cache_folder`, then the shell
  // showing `page_url`. Started() is false, with a line on standard error, when the engine did not
  // start.
  LauncherWindowShell(const std::string& program, const std::filesystem::path& cache_folder,
                      const std::string& page_url)
      : arg0_(program) {
    engine_.SetRendererApp(std::make_shared<client::ClientAppRenderer>());
    args_[0] = arg0_.data();
    settings_.background_color = 0xFF0D0F14;
    settings_.cache_path = cache_folder.string();
    if (!engine_.Initialize({1, args_}, settings_, std::make_shared<client::ClientAppBrowser>([] { return true; }))) {
      std::fprintf(stderr, "%s: the engine did not start\n", program.c_str());
      return;
    }
    loop_ = std::make_unique<client::MainMessageLoopStd>();
    context_ = std::make_unique<client::MainContextImpl>(
        engine::CommandLine::FromArgv(std::vector<std::string>{"launcher"}), false, page_url);
    context_->Initialize({1, args_}, settings_, nullptr);
    kit_ = std::make_unique<client::QtNativeWindowKit>();
    client::RootWindowManager::SetRootWindowFactory(
        [] { return client::RootWindowPtr(client::RootWindowWin::CreateInstance()); });
  }
  ~LauncherWindowShell() {
    if (!context_) return;
    client::RootWindowManager::SetRootWindowFactory({});
    context_->Shutdown();
  }
  LauncherWindowShell(const LauncherWindowShell&) = delete;
  LauncherWindowShell& operator=(const LauncherWindowShell&) = delete;

  bool Started() const { return context_ != nullptr; }
  engine::QtEngine& Engine() { return engine_; }
  client::RootWindowManager& Manager() { return *context_->GetRootWindowManager(); }

 private:
  std::string arg0_;
  char* args_[2] = {nullptr, nullptr};
  engine::EngineSettings settings_;
  engine::QtEngine engine_;
  std::unique_ptr<client::MainMessageLoopStd> loop_;
  std::unique_ptr<client::MainContextImpl> context_;
  std::unique_ptr<client::QtNativeWindowKit> kit_;
};

}  // namespace qzbench
