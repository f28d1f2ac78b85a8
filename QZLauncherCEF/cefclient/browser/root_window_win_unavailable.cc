// Root window operations whose actions this build does not have yet: server choice and service
// files, the option, language and account actions, the progress handler, the patch and cleanup
// threads and the game start. Each does nothing but note, once per process, that it was asked for.
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/unavailable_operation.h"

namespace client {

// The window timer calls this every 10 ms, so it notes nothing.
void RootWindowWin::OnPatchTimer() {}
void RootWindowWin::StartPatch() { NoteUnavailableOperation("StartPatch"); }
void RootWindowWin::StartCleanup() { NoteUnavailableOperation("StartCleanup"); }
void RootWindowWin::CheckClientRunning() { NoteUnavailableOperation("CheckClientRunning"); }
bool RootWindowWin::ForceGameClose() {
  NoteUnavailableOperation("ForceGameClose");
  return false;
}
bool RootWindowWin::StartGame(const std::string& argument) {
  NoteUnavailableOperation("StartGame");
  return false;
}

}  // namespace client
