/*
 * Gives the root window a member that returns the free ReadResourceLanguage function's result.
 */
#include "QZLauncherCEF/cefclient/browser/resource_language.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"

namespace client {

std::string RootWindowWin::ReadResourceLanguage() const { return client::ReadResourceLanguage(); }

}  // namespace client
