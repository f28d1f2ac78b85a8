#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"

namespace client {

RootWindowManager::RootWindowManager(bool terminate_when_all_windows_closed)
    : quit_when_last_window_closes_(terminate_when_all_windows_closed) {}

RootWindowManager::~RootWindowManager() = default;

}  // namespace client
