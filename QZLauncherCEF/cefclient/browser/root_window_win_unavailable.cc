// Root window operations whose actions this build does not have yet: the social logins. Each does
// nothing but note, once per process, that it was asked for.
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/unavailable_operation.h"

namespace client {

void RootWindowWin::GoogleLogin(const std::string& argument) { NoteUnavailableOperation("GoogleLogin"); }
void RootWindowWin::SnsOAuthLogin(const std::string& first, const std::string& second) {
  NoteUnavailableOperation("SnsOAuthLogin");
}
void RootWindowWin::SetSnsLocalHost(const std::string& host) { NoteUnavailableOperation("SetSnsLocalHost"); }

}  // namespace client
