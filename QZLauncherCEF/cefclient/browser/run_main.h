// The process entry of the launcher executable: every process of it starts in RunMain. In order:
// the settings alphabet and the log file ("update.log"), the single-instance guard (not in the
// engine's sub-processes, which never ask or end anything), the start stamp, the launch token, the
// HTTP settings, the plain-HTTP mode ("--FORCE_HTTP", or a system whose TLS cannot reach the patch
// server) with its PATCH_URL rewrite, the transfer trace ("--FORCE_CURL_TRACE"), the application
// object of the process type, the engine's process entry (a sub-process ends there), then for the
// launcher itself the main context, the engine settings (language and user agent, EngineLocale),
// the message loop, the engine, the first root window, the loop, and the settings' exit code.
//
// Qt 6 always scales for the screen's DPI, so there is no high-DPI switch to throw, and the auth
// component needs no registration here: it is a library found beside the executable.
//
// A launcher whose engine cannot start (no display, Qt WebEngine's files missing, the engine's
// initialisation failing) or whose first window cannot be made says why on standard error and
// returns kEngineUnavailableExitCode. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Engine.h"

namespace client {

inline constexpr int kEngineUnavailableExitCode = 2;

// What the start-up needs from the desktop it runs on: the Qt one in the launcher, a fake in tests.
// Main thread.
class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;
  // The process-wide engine (installed by its making) for this process.
  virtual std::unique_ptr<engine::Engine> CreateEngine() = 0;
  // Empty when the engine can start here, else why it cannot. Asked in the launcher process only.
  virtual std::string WhyEngineCannotStart() = 0;
  // The engine is initialised: the desktop's windows, dialogs and root window maker go in.
  virtual void OnEngineInitialized(bool off_screen) = 0;
  // The first root window exists and the loop is about to run.
  virtual void OnStarted() = 0;
  // The windows and the engine are gone: what OnEngineInitialized put in goes.
  virtual void OnShutdown() = 0;
};

// `argv`: the process's arguments, the program first. Returns the process's exit code.
int RunMain(const std::vector<std::string>& argv, LauncherPlatform& platform);

}  // namespace client
