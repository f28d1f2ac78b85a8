// The server choice's fetch of the game options: lives with the shell because it runs a patch flow.
#include "QZLauncherCEF/cefclient/browser/service_region.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZPatchFlow.h"

void GameOption::applySelectedServer() {
  LauncherConfig* config = _config;
  std::string service_type;
  if (config->isTitle(L"CINDERFIELD")) {
    service_type = client::UpperAscii(getSelectedServer());
  } else if (config->isCountry(L"JP") || config->isCountry(L"TW") || config->isCountry(L"GT") ||
             config->isCountry(L"NA") || config->isCountry(L"RU")) {
    service_type = client::UpperAscii(getSelectedServer2());
  } else {
    return;
  }
  QZPatchFlow flow;
  flow.updateServiceIni(service_type);
}
