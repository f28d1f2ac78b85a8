// Root window operations whose actions this build does not have yet: server choice and service
// files, the option, language and account actions, Steam and the social logins. Each does nothing
// but note, once per process, that it was asked for.
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/unavailable_operation.h"

namespace client {

void RootWindowWin::SetServiceLanguage(int language_index, bool download) {
  NoteUnavailableOperation("SetServiceLanguage");
}
void RootWindowWin::ApplyOptionLanguage(int resource_type, bool download) {
  NoteUnavailableOperation("ApplyOptionLanguage");
}
bool RootWindowWin::DownloadServiceIniByIndex(int index) {
  NoteUnavailableOperation("DownloadServiceIniByIndex");
  return false;
}
bool RootWindowWin::DownloadServiceIniForServer(const std::string& server) {
  NoteUnavailableOperation("DownloadServiceIniForServer");
  return false;
}
void RootWindowWin::SelectServer(const std::string& server) { NoteUnavailableOperation("SelectServer"); }
void RootWindowWin::SelectServerFile(const std::string& server) { NoteUnavailableOperation("SelectServerFile"); }
void RootWindowWin::SendSelectedServer() { NoteUnavailableOperation("SendSelectedServer"); }
void RootWindowWin::RefreshRegionServiceIni() { NoteUnavailableOperation("RefreshRegionServiceIni"); }

void RootWindowWin::SetStartArgument(const std::string& argument) { NoteUnavailableOperation("SetStartArgument"); }
void RootWindowWin::RequestAutoPlay() { NoteUnavailableOperation("RequestAutoPlay"); }
void RootWindowWin::OpenUrl(const std::string& url) { NoteUnavailableOperation("OpenUrl"); }
void RootWindowWin::SendOptions() { NoteUnavailableOperation("SendOptions"); }
void RootWindowWin::SendErrorReport() { NoteUnavailableOperation("SendErrorReport"); }
void RootWindowWin::SendLauncherKey() { NoteUnavailableOperation("SendLauncherKey"); }
void RootWindowWin::SendLanguage() { NoteUnavailableOperation("SendLanguage"); }
void RootWindowWin::PushLauncherKey(const std::string& key) { NoteUnavailableOperation("PushLauncherKey"); }
void RootWindowWin::SetEventLogFlags(const std::string& event_log, const std::string& family) {
  NoteUnavailableOperation("SetEventLogFlags");
}
void RootWindowWin::SendCapsLockState() { NoteUnavailableOperation("SendCapsLockState"); }
void RootWindowWin::ResetUserCache() { NoteUnavailableOperation("ResetUserCache"); }
void RootWindowWin::DeleteSnsCookies(const std::string& url) { NoteUnavailableOperation("DeleteSnsCookies"); }
void RootWindowWin::CompleteAccountToken(const std::string& token, const std::string& extra) {
  NoteUnavailableOperation("CompleteAccountToken");
}

void RootWindowWin::SendSteamState() { NoteUnavailableOperation("SendSteamState"); }
bool RootWindowWin::InitSteam() {
  NoteUnavailableOperation("InitSteam");
  return false;
}
void RootWindowWin::CheckSteamGuard() { NoteUnavailableOperation("CheckSteamGuard"); }

void RootWindowWin::GoogleLogin(const std::string& argument) { NoteUnavailableOperation("GoogleLogin"); }
void RootWindowWin::SnsOAuthLogin(const std::string& first, const std::string& second) {
  NoteUnavailableOperation("SnsOAuthLogin");
}
void RootWindowWin::SetSnsLocalHost(const std::string& host) { NoteUnavailableOperation("SetSnsLocalHost"); }

}  // namespace client
