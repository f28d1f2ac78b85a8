#include "QZLauncherCEF/cefclient/browser/unavailable_operation.h"

#include <mutex>
#include <set>
#include <string>

#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

void NoteUnavailableOperation(const char* operation) {
  // Never destroyed: a late call at exit must still find them.
  static auto* mutex = new std::mutex;
  static auto* noted = new std::set<std::string>;
  {
    std::lock_guard<std::mutex> lock(*mutex);
    if (!noted->insert(operation).second) return;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[LAUNCHER] %S: not available in this build", operation);
}

}  // namespace client
