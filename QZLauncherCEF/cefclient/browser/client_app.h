// The application object of every process type. The process type comes from the command line:
// no "type" switch = the browser process (the launcher), "type=renderer" = a renderer, any other
// value = another helper process.
#pragma once

#include <string>
#include <vector>

#include "QZLauncherCEF/engine/App.h"
#include "QZLauncherCEF/engine/CommandLine.h"

namespace client {

class ClientApp : public engine::App {
 public:
  enum ProcessType { BrowserProcess, RendererProcess, OtherProcess };

  ClientApp() = default;

  static ProcessType GetProcessType(const engine::CommandLine& command_line);

  // Registers the "client" scheme as a standard scheme (not local, not display-isolated). Runs in
  // every process type.
  void OnRegisterCustomSchemes(engine::SchemeRegistrar& registrar) override;

 protected:
  // Schemes whose cookies the cookie store keeps besides http(s); empty unless a hook adds one.
  std::vector<std::wstring> cookieable_schemes_;
};

}  // namespace client
