#include "QZLauncherCEF/cefclient/launcher/qt_launcher_platform.h"

#include <QApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_native_window_qt.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/qt/qt_desktop_dialogs.h"
#include "QZLauncherCEF/cefclient/qt/qt_native_window_kit.h"
#include "QZLauncherCEF/cefclient/qt/qt_prompt.h"
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"

namespace client {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The Qt platform names of QT_QPA_PLATFORM ("wayland;xcb", "xcb:option" give "wayland", "xcb"
// and "xcb").
std::vector<std::string> PlatformNames(const std::string& qpa_platform) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= qpa_platform.size()) {
    size_t end = qpa_platform.find(';', start);
    if (end == std::string::npos) end = qpa_platform.size();
    const std::string entry = qpa_platform.substr(start, end - start);
    const std::string name = entry.substr(0, entry.find(':'));
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

bool DrawsWithoutDesktop(const std::string& name) {
  for (const char* headless : {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"}) {
    if (name == headless) return true;
  }
  return false;
}

// A platform whose windows nobody sees: questions get the console's default answer.
bool Headless(const std::string& qpa_platform) {
  const std::vector<std::string> names = PlatformNames(qpa_platform);
  return !names.empty() && DrawsWithoutDesktop(names.front());
}

// ---- start-up guards ----------------------------------------------------------------------------

QtMessageHandler g_previous_handler = nullptr;

// During the start-up a fatal error of Qt (no display it can open, Qt WebEngine's files missing)
// ends the launcher with a reason instead of an abort; everything else goes where it went.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_previous_handler) g_previous_handler(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s: the browser engine cannot start: %s\n", kLauncherImageName,
               message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(kEngineUnavailableExitCode);
}

// Questions before the engine runs: a message box with an application of its own (the engine
// makes its own once the question is answered), or the console's default answer without a display.
class StartupPrompt : public platform::Prompt {
 public:
  platform::PromptAnswer show(const platform::PromptRequest& request) override {
    const std::string qpa_platform = Environment("QT_QPA_PLATFORM");
    if (QCoreApplication::instance() || Headless(qpa_platform) ||
        !QtLauncherPlatform::WhyNoDisplay(qpa_platform, Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"))
             .empty()) {
      return platform::ConsolePrompt().show(request);
    }
    static char program[] = "launcher";
    static char* argv[] = {program, nullptr};
    int argc = 1;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as the engine's application
    QApplication application(argc, argv);
    return QtPrompt().show(request);
  }
};

}  // namespace

std::string QtLauncherPlatform::WhyNoDisplay(const std::string& qpa_platform, const std::string& display,
                                             const std::string& wayland_display) {
  const std::vector<std::string> names = PlatformNames(qpa_platform);
  if (names.empty()) {
    if (!display.empty() || !wayland_display.empty()) return std::string();
    return "there is no display to show the launcher on (neither DISPLAY nor WAYLAND_DISPLAY is set; start it on "
           "a desktop, or under xvfb-run)";
  }
  for (const std::string& name : names) {
    if (DrawsWithoutDesktop(name)) return std::string();
    if (name == "xcb" && !display.empty()) return std::string();
    if (name.starts_with("wayland") && !wayland_display.empty()) return std::string();
  }
  return "there is no display for the Qt platform \"" + qpa_platform +
         "\" (DISPLAY or WAYLAND_DISPLAY is not set; start it on a desktop, or under xvfb-run)";
}

QtLauncherPlatform::QtLauncherPlatform() {
  g_previous_handler = qInstallMessageHandler(StartupMessageHandler);
  fatal_handler_installed_ = true;
  previous_prompt_ = platform::setPrompt(std::make_shared<StartupPrompt>());
  startup_prompt_installed_ = true;
}

QtLauncherPlatform::~QtLauncherPlatform() {
  OnShutdown();
  RestoreStartupPrompt();
  RestoreMessageHandler();
}

void QtLauncherPlatform::RestoreStartupPrompt() {
  if (!startup_prompt_installed_) return;
  startup_prompt_installed_ = false;
  platform::setPrompt(previous_prompt_);
}

void QtLauncherPlatform::RestoreMessageHandler() {
  if (!fatal_handler_installed_) return;
  fatal_handler_installed_ = false;
  qInstallMessageHandler(g_previous_handler);
}

std::unique_ptr<engine::Engine> QtLauncherPlatform::CreateEngine() {
  auto engine = std::make_unique<engine::QtEngine>();
  // Qt runs the renderer side in this process.
  engine->SetRendererApp(std::make_shared<ClientAppRenderer>());
  return engine;
}

std::string QtLauncherPlatform::WhyEngineCannotStart() {
  return WhyNoDisplay(Environment("QT_QPA_PLATFORM"), Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"));
}

void QtLauncherPlatform::OnEngineInitialized(bool off_screen) {
  // From here on questions go to the engine's application (or the console when headless).
  RestoreStartupPrompt();
  kit_ = std::make_unique<QtNativeWindowKit>();
  RootWindowManager::SetRootWindowFactory([] { return RootWindowPtr(RootWindowWin::CreateInstance()); });
  dialogs_ = std::make_unique<DesktopDialogs>();
  if (off_screen) OsrNativeWindowQt::Install();
}

void QtLauncherPlatform::OnStarted() { RestoreMessageHandler(); }

void QtLauncherPlatform::OnShutdown() {
  dialogs_.reset();
  RootWindowManager::SetRootWindowFactory(nullptr);
  kit_.reset();
}

}  // namespace client
