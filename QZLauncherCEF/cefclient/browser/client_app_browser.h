// The browser process's application object: adds the launcher's switches to the engine's command
// line before the engine reads it, and points the cookie store at the working folder once the
// engine's context exists. Engine UI thread.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/client_app.h"

namespace client {

class ClientAppBrowser : public ClientApp, public engine::BrowserProcessHandler {
 public:
  // Hooks that other browser-process code may add (none in the launcher).
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnBeforeCommandLineProcessing(ClientAppBrowser& app, engine::CommandLine& line) {}
    virtual void OnContextInitialized(ClientAppBrowser& app) {}
  };
  using DelegateSet = std::set<std::shared_ptr<Delegate>>;

  // Answers whether the launcher option allows the GPU; it reloads the option files and saves the
  // launcher option file first.
  using LauncherGpuPolicy = std::function<bool()>;

  // Without a policy, the launcher's own: LauncherGpuFromOptions.
  explicit ClientAppBrowser(LauncherGpuPolicy launcher_gpu_policy = {});

  // The launcher GPU policy: the game options (built on first use) reload their files, save the
  // launcher option file and answer their "launcherGpu" choice.
  static bool LauncherGpuFromOptions();

  // The switches the browser process adds, in order, for a command line (pure).
  static std::vector<std::string> ComputeCommandLineAdditions(const engine::CommandLine& line,
                                                              bool launcher_gpu_on,
                                                              bool use_gpu_file_present);
  // True when "UseGPU" in the current working folder opens for reading.
  static bool UseGpuFilePresent();

  void OnBeforeCommandLineProcessing(const std::string& process_type,
                                     engine::CommandLine& command_line) override;
  engine::BrowserProcessHandler* GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override;

  void AddDelegate(std::shared_ptr<Delegate> delegate) { delegates_.insert(std::move(delegate)); }

 private:
  LauncherGpuPolicy launcher_gpu_policy_;
  DelegateSet delegates_;  // empty in the launcher; kept with AddDelegate, the twin of the renderer side's set
};

}  // namespace client
