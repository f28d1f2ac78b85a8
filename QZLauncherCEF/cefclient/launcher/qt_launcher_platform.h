// The launcher's start-up on the Qt desktop: the Qt WebEngine engine (with the renderer-side
// application, whose hooks run in this process under Qt), the launcher's root windows, splash and
// desktop dialogs once the engine has made its QApplication, and the off-screen window's OpenGL
// widget for "off-screen-rendering-enabled".
//
// Until the first window exists it also keeps start-up failures from crashing: questions asked
// before the engine runs (the single-instance guard's, the missing settings file's) get a message
// box of their own on a display and the console's default answer without one, and a fatal error of
// Qt (no usable display, Qt WebEngine's files missing) is reported on standard error and ends the
// process with kEngineUnavailableExitCode instead of aborting it. Main thread.
#pragma once

#include <memory>
#include <string>

#include "Platform/Prompt.h"
#include "QZLauncherCEF/cefclient/browser/run_main.h"

namespace client {

class DesktopDialogs;
class QtNativeWindowKit;

class QtLauncherPlatform : public LauncherPlatform {
 public:
  QtLauncherPlatform();
  ~QtLauncherPlatform() override;
  QtLauncherPlatform(const QtLauncherPlatform&) = delete;
  QtLauncherPlatform& operator=(const QtLauncherPlatform&) = delete;

  std::unique_ptr<engine::Engine> CreateEngine() override;
  std::string WhyEngineCannotStart() override;
  void OnEngineInitialized(bool off_screen) override;
  void OnStarted() override;
  void OnShutdown() override;

  // Why Qt cannot show windows with this environment (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY),
  // empty when it can; a platform without windows ("offscreen", "minimal") always can. Pure.
  static std::string WhyNoDisplay(const std::string& qpa_platform, const std::string& display,
                                  const std::string& wayland_display);

 private:
  void RestoreStartupPrompt();
  void RestoreMessageHandler();

  std::shared_ptr<platform::Prompt> previous_prompt_;
  bool startup_prompt_installed_ = false;
  bool fatal_handler_installed_ = false;
  std::unique_ptr<QtNativeWindowKit> kit_;
  std::unique_ptr<DesktopDialogs> dialogs_;
};

}  // namespace client
