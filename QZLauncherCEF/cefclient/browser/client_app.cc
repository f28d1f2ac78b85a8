/*
 * Chooses the process type from the "type" switch alone, so only the exact value "renderer" marks
 * a renderer, and registers the custom scheme.
 */
#include "QZLauncherCEF/cefclient/browser/client_app.h"

namespace client {

ClientApp::ProcessType ClientApp::GetProcessType(const engine::CommandLine& command_line) {
  if (!command_line.HasSwitch("type")) return BrowserProcess;
  if (command_line.GetSwitchValue("type") == "renderer") return RendererProcess;
  return OtherProcess;
}

void ClientApp::OnRegisterCustomSchemes(engine::SchemeRegistrar& registrar) {
  registrar.AddCustomScheme("client", true, false, false);
}

}  // namespace client
