/*
 * Adds the browser process's switches in three steps: the off-screen ones from
 * ComputeCommandLineAdditions, then the delegate hooks, then the GPU-off switches from the
 * launcher policy and the UseGPU file. After the engine's context exists, it configures the global
 * cookie store and then runs the delegates' hooks.
 */
#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"

#include <fstream>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

namespace {

// Turns off the GPU, its compositing and WebGL; it can run twice for one command line, once per
// failed check.
void AppendGpuOff(std::vector<std::string>& out) {
  out.insert(out.end(), {"disable-gpu", "disable-gpu-compositing", "disable-webgl"});
}

}  // namespace

// An empty std::function converts to false, so the default argument selects
// LauncherGpuFromOptions.
ClientAppBrowser::ClientAppBrowser(LauncherGpuPolicy launcher_gpu_policy)
    : launcher_gpu_policy_(launcher_gpu_policy ? std::move(launcher_gpu_policy) : LauncherGpuFromOptions) {}

bool ClientAppBrowser::LauncherGpuFromOptions() {
  GameOption* options = GameOption::getInstance();
  options->loadOptionFiles();
  options->saveLauncherOption();
  return options->getLauncherGpu();
}

std::vector<std::string> ClientAppBrowser::ComputeCommandLineAdditions(
    const engine::CommandLine& line, bool launcher_gpu_on, bool use_gpu_file_present) {
  std::vector<std::string> out;
  // Example: off-screen on with no other switches, GPU allowed and file present gives
  // disable-surfaces, disable-gpu, disable-gpu-compositing, enable-begin-frame-scheduling; with
  // the policy off and the file missing, the three GPU-off switches then follow twice.
  if (line.HasSwitch("off-screen-rendering-enabled")) {
    if (!line.HasSwitch("disable-extensions") && !line.HasSwitch("disable-pdf-extension")) {
      out.push_back("disable-surfaces");
    }
    if (!line.HasSwitch("enable-gpu")) {
      out.insert(out.end(), {"disable-gpu", "disable-gpu-compositing"});
    }
    out.push_back("enable-begin-frame-scheduling");
  }
  if (!launcher_gpu_on) AppendGpuOff(out);
  // The GPU stays off unless the flag file is there too.
  if (!use_gpu_file_present) AppendGpuOff(out);
  return out;
}

bool ClientAppBrowser::UseGpuFilePresent() {
  std::ifstream file("UseGPU", std::ios::binary);
  return file.is_open();
}

void ClientAppBrowser::OnBeforeCommandLineProcessing(const std::string& process_type,
                                                     engine::CommandLine& command_line) {
  if (!process_type.empty()) return;  // only the browser process itself
  // Off-screen additions first, then the delegates, then the launcher GPU policy and the flag file.
  for (const std::string& name : ComputeCommandLineAdditions(command_line, true, true)) {
    command_line.AppendSwitch(name);
  }
  // The additions above were computed with both GPU arguments true, so only off-screen switches
  // came from them; the delegates run before the GPU checks below.
  for (const auto& delegate : delegates_) delegate->OnBeforeCommandLineProcessing(*this, command_line);
  // Under the default policy this reloads the option files and saves the launcher option file each
  // time the browser process's command line is processed.
  const bool gpu_on = launcher_gpu_policy_();
  std::vector<std::string> gpu_off;
  if (!gpu_on) AppendGpuOff(gpu_off);
  if (!UseGpuFilePresent()) AppendGpuOff(gpu_off);
  for (const std::string& name : gpu_off) command_line.AppendSwitch(name);
}

void ClientAppBrowser::OnContextInitialized() {
  if (engine::Engine* e = engine::Engine::Get()) {
    if (engine::CookieManager* cookies = e->GetGlobalCookieManager()) {
      if (!cookies->SetStoragePath("./", true)) {
        writeLog(__LINE__, ePatchLog_Error, L"[%s] the cookie store cannot be kept in the working folder; "
                 L"cookies are lost at exit", L"LAUNCHER");
      }
      std::vector<std::string> schemes;
      for (const auto& scheme : cookieable_schemes_) schemes.push_back(platform::wideToUtf8(scheme));
      // With no cookieable schemes, an empty list is passed.
      cookies->SetSupportedSchemes(schemes);
    }
  }
  for (const auto& delegate : delegates_) delegate->OnContextInitialized(*this);
}

}  // namespace client
