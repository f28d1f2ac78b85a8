// The parts of QZPatcherVersionManager that ask the patch server.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "QZPatcherLib/QZPatcherVersionManager.h"

using QZPatcherUtil::writeFileLog;

bool QZPatcherVersionManager::downloadServerVersion(std::int32_t out[2]) {
  if (!QZCurlFileDownloader::getInstance()->download(L"", kPatcherVersionFileNameW, kPatcherVersionTempFileNameW,
                                                     true)) {
    writeFileLog(ePatchLog_Error, L"failed to download patcher version information.");
    return false;
  }
  // Both numbers are required: a pair made up of zeros would trigger a self-update with whatever
  // the server answered.
  std::int32_t pair[2] = {out[0], out[1]};
  int numbersRead = 0;
  // readVersionFile fills `pair` and counts the numbers it read; a file holding only one number
  // leaves numbersRead at 1 and is refused here.
  if (!readVersionFile(kPatcherVersionTempFileNameW, pair, numbersRead) || numbersRead < 2) {
    writeFileLog(ePatchLog_Error, L"failed to read patcher version information.");
    QZPatcherUtil::noteFailureCause(std::wstring(L"the server's ") + kPatcherVersionFileNameW +
                                    L" does not hold two version numbers");
    return false;
  }
  // `out` is written only after both numbers were read, so on any failure the caller's values stay
  // unchanged.
  out[0] = pair[0];
  out[1] = pair[1];
  // The temporary copy is removed only on this successful path.
  removeFileWithRetry(kPatcherVersionTempFileNameW);
  return true;
}

std::int32_t QZPatcherVersionManager::checkVersions() {
  // The comparison is cached after the first complete check; a failed check leaves _loaded false,
  // so the next call downloads and reads again.
  if (_loaded) return _result;
  std::int32_t server[2] = {_serverPatcherVersion, _serverLauncherVersion};
  if (!downloadServerVersion(server)) return kCheckFailed;
  _serverPatcherVersion = server[0];
  _serverLauncherVersion = server[1];
  std::int32_t local[2] = {_localPatcherVersion, _localLauncherVersion};
  if (!readVersionFile(kPatcherVersionFileNameW, local)) {
    // errno is saved at once, since building the message below can change it.
    const int error = errno;
    QZPatcherUtil::noteFailureCause(std::wstring(L"cannot read ") + kPatcherVersionFileNameW +
                                    L" in the game folder: " + platform::utf8ToWide(std::strerror(error)));
    return kCheckFailed;
  }
  _localPatcherVersion = local[0];
  _localLauncherVersion = local[1];
  // _loaded is set only after both pairs are stored, so the cached _result always matches the
  // stored versions.
  _result = compareVersionPairs(server, local);
  _loaded = true;
  return _result;
}

