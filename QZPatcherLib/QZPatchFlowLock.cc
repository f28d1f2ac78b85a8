// The game folder's lock: one patch run, install or repair at a time works on a folder.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "Foundation/StringUtil.h"
#include "Platform/FileLock.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchFlowSupport.h"

const wchar_t kGameFolderLockFileNameW[] = L"patch.lock";

namespace {

// Longest wait the setting may ask for (10 minutes).
constexpr unsigned long kMaxFolderLockWaitMs = 600000;

// PATCH_LOCK_WAIT_MS as a number of milliseconds; the default when absent or not a number.
std::uint32_t folderLockWaitMs() {
  const std::string text = LauncherConfig::getInstance()->getConfigValueA(kFolderLockWaitConfigKeyA, "");
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kDefaultFolderLockWaitMs;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value > kMaxFolderLockWaitMs) return static_cast<std::uint32_t>(kMaxFolderLockWaitMs);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool QZPatchFlow::lockGameFolder(const wchar_t* workingPath) {
  if (_folderLockDepth > 0) {
    ++_folderLockDepth;  // a flow nested in this object's running flow: the lock is already held
    return true;
  }
  const std::wstring lockFile = qzflow::underWorkingPath(workingPath, kGameFolderLockFileNameW);
  const std::uint32_t waitMs = folderLockWaitMs();
  int error = 0;
  switch (platform::lockFileExclusive(platform::wideToUtf8(lockFile), waitMs, _folderLock, error)) {
    case platform::FileLockStatus::Locked:
      break;
    case platform::FileLockStatus::Failed:
      // A folder that cannot hold the lock file (read-only, no locks on its file system) is not
      // proof of a second run: the flow goes on and fails on its own errors if it must.
      writeLog(__LINE__, ePatchLog_Warn, L"cannot lock the game folder (%s, %d): going on without the lock",
               lockFile.c_str(), error);
      break;
    case platform::FileLockStatus::Busy:
      return reportFailure(ePatcherUiText_FolderBusy, eFailureSite_LockGameFolder, lockFile,
                           qz::formatStringW(L"the game folder is in use by another patch run (%s, waited %u ms)",
                                             lockFile.c_str(), waitMs),
                           kFolderBusyDefaultTextW);
  }
  _folderLockDepth = 1;
  return true;
}

void QZPatchFlow::unlockGameFolder() {
  if (_folderLockDepth > 0 && --_folderLockDepth == 0) _folderLock.reset();
}
