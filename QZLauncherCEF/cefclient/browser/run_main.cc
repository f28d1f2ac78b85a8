/*
 * Runs every process of the launcher executable through one entry. RunMain sets up logging, the
 * single-instance guard, the launch token and the HTTP settings, then builds the application
 * object for the process type and hands the arguments to the engine. A sub-process finishes inside
 * ExecuteProcess. Only the launcher process goes on to the main context, engine settings, message
 * loop and first root window. The settings singleton carries state across these steps, including
 * the exit code returned after the loop.
 */
#include "QZLauncherCEF/cefclient/browser/run_main.h"

#include <cstdio>
#include <memory>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/client_app.h"
#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"
#include "QZLauncherCEF/cefclient/browser/client_app_other.h"
#include "QZLauncherCEF/cefclient/browser/engine_locale.h"
#include "QZLauncherCEF/cefclient/browser/launcher_switches.h"
#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_multithreaded_win.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/single_instance.h"
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/LauncherStartup.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/SystemInfo.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"CEF CLIENT";
// Relative name, given to setLogFilePath before any other step logs.
constexpr wchar_t kLogFile[] = L"update.log";

// The engine's argument vector over `argv`, valid while `argv` lives.
class ArgvView {
 public:
  // Keeps one pointer per argument plus a trailing null. For {"launcher", "--x"}, pointers_ holds
  // three entries and args() reports a count of 2. The pointers point into the caller's strings,
  // so `argv` must outlive every use of args().
  explicit ArgvView(const std::vector<std::string>& argv) {
    for (const std::string& arg : argv) pointers_.push_back(const_cast<char*>(arg.c_str()));
    pointers_.push_back(nullptr);
  }
  engine::MainArgs args() { return {static_cast<int>(pointers_.size()) - 1, pointers_.data()}; }

 private:
  std::vector<char*> pointers_;
};

// Reports on standard error and in the log, and drops the ": " separator when `why` is empty. The
// result is always kEngineUnavailableExitCode, so callers can return it directly.
int Fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "%s: %s%s%s\n", kLauncherImageName, what, why.empty() ? "" : ": ", why.c_str());
  writeLog(__LINE__, ePatchLog_Error, L"[%s] %S%S%S", kLogTag, what, why.empty() ? "" : ": ", why.c_str());
  return kEngineUnavailableExitCode;
}

// Plain HTTP to the patch server for this run: the HTTP mode, an https PATCH_URL becomes http, and
// ALPN and NPN go off. The address itself is not logged (it may carry user information).
void EnablePlainHttpMode(LauncherConfig& config) {
  enableHttpMode(kLogTag);
  // PATCH_URL is stored again only when ForceHttpPatchUrl changed it, so an address already on
  // http stays as it is.
  const std::string patch_url = config.getConfigValueA("PATCH_URL", "");
  const std::string plain_url = ForceHttpPatchUrl(patch_url);
  const bool changed = plain_url != patch_url;
  if (changed) config.setPatchUrl(plain_url.c_str());
  // The global transfer settings are copied, changed and put back as a whole.
  GlobalCurlConfig curl = getGlobalCurlConfig();
  curl._enabledALPN = false;
  curl._enabledNPN = false;
  setGlobalCurlConfig(curl);
  writeLog(__LINE__, ePatchLog_Warn, L"[%s] plain HTTP mode: TLS is off for this run; PATCH_URL %s", kLogTag,
           changed ? L"now uses http" : L"is left as it is (its scheme is not https)");
}

engine::AppPtr MakeApplication(ClientApp::ProcessType type) {
  switch (type) {
    case ClientApp::BrowserProcess: return std::make_shared<ClientAppBrowser>();
    case ClientApp::RendererProcess: return std::make_shared<ClientAppRenderer>();
    // OtherProcess falls through to the return below, which also covers any type value outside the
    // three cases.
    case ClientApp::OtherProcess: break;
  }
  return std::make_shared<ClientAppOther>();
}

}  // namespace

int RunMain(const std::vector<std::string>& argv, LauncherPlatform& platform) {
  // A problem with the environment is only printed, and start-up goes on.
  const std::wstring environment_problem = initLauncherEnvironment();
  if (!environment_problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", kLauncherImageName, platform::wideToUtf8(environment_problem).c_str());
  }
  setLogFilePath(kLogFile);

  const engine::CommandLine command_line = engine::CommandLine::FromArgv(argv);
  const ClientApp::ProcessType process_type = ClientApp::GetProcessType(command_line);
  // Our own sub-processes never ask the guard's questions nor end a launcher.
  if (process_type == ClientApp::BrowserProcess && !EnsureSingleInstance()) return kSingleInstanceDeclinedExitCode;

  LauncherConfig* config = LauncherConfig::getInstance();
  config->storeStartTick();
  // The switches are parsed without the program name. The empty check keeps begin() + 1 from
  // passing end() when argv is empty.
  const LauncherSwitches switches =
      ParseLauncherSwitches(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()));
  if (!switches.launch_token.empty()) config->setLaunchToken(switches.launch_token);
  initGlobalCurlConfig(kLogTag);
  // Runs after initGlobalCurlConfig, so the plain-HTTP changes act on the initialised settings.
  if (switches.force_http || needsProtocolChange()) EnablePlainHttpMode(*config);
  if (switches.force_curl_trace) enableCurlTraceMode(kLogTag);

  engine::AppPtr application = MakeApplication(process_type);
  const std::unique_ptr<engine::Engine> engine = platform.CreateEngine();
  ArgvView engine_argv(argv);
  // A non-negative result means this was an engine sub-process that has already run to its end. A
  // negative one means the launcher itself continues.
  const int sub_process_result = engine->ExecuteProcess(engine_argv.args(), application);
  if (sub_process_result >= 0) return sub_process_result;

  const std::string why_not = platform.WhyEngineCannotStart();
  if (!why_not.empty()) return Fail("the browser engine cannot start", why_not);

  auto context = std::make_unique<MainContextImpl>(command_line, true, MainContextImpl::ReadLauncherUrl());
  engine::EngineSettings settings;
  settings.no_sandbox = true;
  std::string title;
  LauncherConfig::wideToAnsi(title, config->getConfigValue(L"TITLE", L"STONEMARROW").c_str());
  const EngineLocale locale =
      ChooseEngineLocale(command_line.GetSwitchValue("language"), UserLocaleTag(), switches.steam, title);
  settings.locale = locale.locale;
  settings.accept_language_list = locale.accept_language_list;
  settings.user_agent = locale.user_agent;
  context->PopulateSettings(&settings);

  std::unique_ptr<MainMessageLoop> loop;
  // The loop type is read only after PopulateSettings has filled the settings.
  if (settings.multi_threaded_message_loop) {
    loop = std::make_unique<MainMessageLoopMultithreadedWin>();
  } else {
    loop = std::make_unique<MainMessageLoopStd>();
  }

  int exit_code = 0;
  // engine_argv is passed again here, so the argv vector it points into must still be alive.
  if (!context->Initialize(engine_argv.args(), settings, application)) {
    exit_code = Fail("the browser engine did not start", std::string());
  } else {
    platform.OnEngineInitialized(settings.windowless_rendering_enabled);
    if (!context->GetRootWindowManager()->CreateRootWindow(true, settings.windowless_rendering_enabled,
                                                           engine::Rect{}, std::string())) {
      exit_code = Fail("the launcher window could not be made", std::string());
    } else {
      platform.OnStarted();
      loop->Run();
      // The exit code is whatever the settings singleton holds when the loop returns, not a value
      // from the loop.
      exit_code = config->getExitCode();
    }
  }
  // Shutdown runs on every path past Initialize, whether it failed or not. OnShutdown follows it,
  // so the platform removes what OnEngineInitialized added only after the context is down. The
  // loop object goes before the context.
  context->Shutdown();
  platform.OnShutdown();
  loop.reset();
  context.reset();
  return exit_code;
}

}  // namespace client
