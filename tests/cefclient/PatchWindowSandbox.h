// A launcher window on the recording engine whose game folder the local patch server serves: the
// game-content model's server tree (patch files made by the patch maker), the game folder at a
// chosen version with the launcher's version equal to the server's, settings whose PATCH_URL
// points at the server (TLS checks off, UI texts "UI<n>", a short folder-lock wait), and the
// build's stand-in apply library, the real clock. The window is open and its page ready. Running
// games are those this test started.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/TickClock.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "tests/cefclient/RootWindowSandbox.h"
#include "tests/support/DemoGame.h"
#include "tools/fixtures/GameContent.h"
#include "tests/support/LocalHttpServer.h"
#include "tools/fixtures/TempDir.h"

namespace shelltest {

struct PatchWindowOptions {
  int client_version = 101;            // the game folder's version (0: an empty folder)
  int latest_version = 103;            // the server's
  std::vector<std::string> switches{};  // command-line switches ("--steam")
  const wchar_t* country = L"KR";
  std::string qa_test{};               // "qa_test.txt"
  std::string config_lines{};          // more CONFIG lines
  std::string url_user_info{};         // "user:password@" in PATCH_URL
};

inline std::string UiTextLines() {
  std::string out = "[EN]\n";
  for (int n = 1; n <= 141; ++n) out += std::to_string(n) + "=UI" + std::to_string(n) + "\n";
  return out;
}

struct PatchWindowSandbox {
  explicit PatchWindowSandbox(PatchWindowOptions o = {}) {
    model.options().latestVersion = o.latest_version;
    model.options().installVersion = o.latest_version;
    qztest::writeServerTree(model, server_root, true);
    server.setDocumentRoot(server_root);
    WindowSandboxOptions w;
    w.country = o.country;
    w.switches = o.switches;
    w.qa_test = o.qa_test;
    w.config_lines = "LANGUAGE=EN\nTLS_VERIFY=0\nPATCH_LOCK_WAIT_MS=200\nCONNECT_TIMEOUT=5\nPATCH_URL=http://" +
                     o.url_user_info + server.baseUrl().substr(7) + "/\n" + o.config_lines + "\n" + UiTextLines();
    shell = std::make_unique<WindowSandbox>(w);
    // The flows run on the real clock: the downloader times its reports and cancel polls by it.
    platform::setTickSource(nullptr);
    if (o.client_version > 0) {
      qztest::writeGameFolder(model, game(), o.client_version);
      qztest::writeFile(game() / "patcher_version", std::to_string(model.options().patcherVersion) + "\n" +
                                                        std::to_string(model.options().launcherVersion));
    }
    QZPatcherUtil::setApplyLibraryPath(std::filesystem::path(QZ_BINARY_DIR) / "bin" / "expapply.so");
    Drain(0);
    Drain(1);
    window = shell->OpenMainWindow();
    window->OnPageReady();
    ClearScripts();
  }
  ~PatchWindowSandbox() {
    // A run still going stops with the window, before the server and the folders go.
    if (window) window->StopWorker();
    window.reset();
    shell.reset();
    QZPatcherUtil::setApplyLibraryPath({});
  }
  PatchWindowSandbox(const PatchWindowSandbox&) = delete;
  PatchWindowSandbox& operator=(const PatchWindowSandbox&) = delete;

  std::filesystem::path game() const { return shell->options.box.cwd; }
  static void Drain(int channel) {
    while (QZPatcherMessageQueue::getInstance().pop(channel) != 0) {
    }
  }
  std::vector<std::string> Scripts() { return shell->Scripts(window); }
  void ClearScripts() { shell->BrowserOf(window)->main_frame()->ClearScripts(); }
  size_t CountScript(const std::string& code) {
    const auto scripts = Scripts();
    return static_cast<size_t>(std::count(scripts.begin(), scripts.end(), code));
  }
  // Runs the window's timer handler and the loop's tasks until `done` holds; false on time-out.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      shell->Pump();
      if (window) window->OnPatchTimer();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Until the run has ended and the page has been told everything queued, a failure included.
  bool RunToIdle(int timeout_ms = 30000) {
    return RunUntil(
        [] {
          const auto state = client::RootWindowWin::GetPatchThreadState();
          const bool running = (state.patch_started && !state.patch_finished) || state.cleanup_running;
          return !running && QZPatcherMessageQueue::getInstance().size(0) == 0 && !state.failure_unshown;
        },
        timeout_ms);
  }
  // Every file of the model at `version` is in the game folder with the same bytes.
  bool GameIsAt(int version) {
    for (const auto& [name, bytes] : model.gameFiles(version)) {
      std::error_code ec;
      if (!std::filesystem::exists(game() / name, ec) || qztest::readFile(game() / name) != bytes) return false;
    }
    return true;
  }

  // Only the games this test starts count as running.
  qztest::ScopedChildProcessTable processes;
  qztest::TempDir server_box;
  std::filesystem::path server_root = server_box / "server";
  qztest::GameContentModel model;
  qztest::LocalHttpServer server;
  std::unique_ptr<WindowSandbox> shell;
  std::shared_ptr<client::RootWindowWin> window;
};

}  // namespace shelltest
