#include "QZPatcherLib/QZPatcherUtilLauncherUpdate.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "QZPatcherLib/QZPatcherVersionManager.h"

namespace QZPatcherUtil {
namespace {

std::atomic<std::uint32_t> g_renameRetryDelayMs{1000};
// Telemetry status of a failure.

namespace fs = std::filesystem;

// The new executable must stay runnable: it takes the old file's permissions, or rwxr-xr-x when
// there is none. The change is made on the open file and never through a link: false when the
// downloaded file is not a file of its own (a link, a non-file, or a file with other names: its
// name is removed and nothing renamed into place); another failure is only logged (the file is
// still replaced).
bool copyExecutablePermissions() {
  const fs::path oldFile = platform::wideToUtf8(kLauncherFileNameW);
  std::error_code ec;
  const fs::file_status status = fs::status(oldFile, ec);
  const auto perms = static_cast<unsigned>(
      (!ec && fs::is_regular_file(status)) ? status.permissions()
                                           : fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
  const std::string temp = platform::wideToUtf8(kClientSideTempLauncherFileNameW);
  const int error = platform::changeFileMode(temp, [perms](unsigned) { return perms; });
  if (error == 0) return true;
  writeFileLog(ePatchLog_Warn, L"failed to set launcher file permissions: %s, (%d)", kClientSideTempLauncherFileNameW,
               error);
  if (error != ELOOP && error != EINVAL && error != EMLINK) return true;
  // Not the downloaded file any more: its name goes (never what it leads to), and nothing is renamed.
  platform::removeFileEntry(temp);
  return false;
}

// Renames the downloaded file over the launcher, trying again up to kLauncherRenameRetries times.
bool replaceLauncherFile() {
  if (renameFile(kClientSideTempLauncherFileNameW, kLauncherFileNameW)) return true;
  for (int retry = 0; retry < kLauncherRenameRetries; ++retry) {
    writeFileLog(ePatchLog_Info, L"retry rename file");
    std::this_thread::sleep_for(std::chrono::milliseconds(g_renameRetryDelayMs.load()));
    if (renameFile(kClientSideTempLauncherFileNameW, kLauncherFileNameW)) {
      writeFileLog(ePatchLog_Info, L"retry succeed");
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint32_t setLauncherRenameRetryDelayForTest(std::uint32_t milliseconds) {
  return g_renameRetryDelayMs.exchange(milliseconds);
}

std::int32_t updateLauncher() {
  QZPatcherVersionManager versions;
  const std::int32_t result = versions.checkVersions();
  if (result == QZPatcherVersionManager::kCheckFailed) {
    writeFileLog(ePatchLog_Error, L"failed to update patcher version");
    return kLauncherUpdateFailed;
  }
  if ((result & QZPatcherVersionManager::kLauncherDiffers) == 0) return kLauncherUpToDate;

  killProcessByName(kLauncherFileNameW);
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->resetSession();
  writeFileLog(ePatchLog_Info, L"downloading the launcher");
  // Its size request's answer is the size the file must arrive with, as for the other binaries: a
  // body without a length that ends early is fetched again and, cut for good, never replaces the
  // launcher. A size the server does not tell leaves the download unchecked.
  double announced = -1;
  if (!downloader->getSize(L"", kLauncherFileNameW, &announced)) announced = -1;
  const std::int64_t expectedSize = announced >= 0 && announced < 9.0e18 ? static_cast<std::int64_t>(announced) : -1;
  if (!downloader->download(L"", kLauncherFileNameW, kClientSideTempLauncherFileNameW, true, expectedSize)) {
    writeFileLog(ePatchLog_Error, L"failed to download launcher file");
    noteFileStatus(eTelemetry_PatcherError, eFailureSite_LauncherDownload, kClientSideTempLauncherFileNameW);
    return kLauncherUpdateFailed;
  }

  if (!copyExecutablePermissions() || !replaceLauncherFile()) {
    writeFileLog(ePatchLog_Error, L" Launcher File Rename Failed");
    noteFileStatus(eTelemetry_PatcherError, eFailureSite_LauncherRename, kClientSideTempLauncherFileNameW);
    return kLauncherUpdateFailed;
  }

  if (!versions.modifyPatcherVersionInfo(false, true)) {
    writeFileLog(ePatchLog_Error, L"failed to update launcher version");
    noteFileStatus(eTelemetry_PatcherError, eFailureSite_LauncherVersion, kPatcherVersionFileNameW);
    return kLauncherUpdateFailed;
  }
  writeFileLog(ePatchLog_Info, L"launcher version updated");
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_LauncherReplaced, nullptr);
  return kLauncherUpdated;
}

}  // namespace QZPatcherUtil
