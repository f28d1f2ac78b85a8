// The application object of the GPU, utility and other helper processes: the base alone.
#pragma once

#include "QZLauncherCEF/cefclient/browser/client_app.h"

namespace client {

class ClientAppOther : public ClientApp {
 public:
  ClientAppOther() = default;
};

}  // namespace client
