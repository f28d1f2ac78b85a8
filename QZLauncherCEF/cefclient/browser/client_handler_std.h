// The client of a windowed browser (a child window of its root window). Threads as ClientHandler.
#pragma once

#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/client_handler.h"

namespace client {

class ClientHandlerStd : public ClientHandler {
 public:
  // Clients are shared objects: make them with std::make_shared.
  ClientHandlerStd(Delegate* delegate, const std::string& startup_url)
      : ClientHandler(delegate, false, startup_url) {}
};

}  // namespace client
