/*
 * Fetches patch-server files for the flows. Single files come either through a one-time downloader
 * or through the shared downloader. Replacements land in a ".tmp" sibling and are renamed over the
 * target. The resource and service configuration files use one-time downloads; the service one is
 * gated by title and country, and its rename is retried. collectPatchFiles asks the shared
 * downloader for each patch file's size, falls back from ".QZP" to ".PBP", and publishes the total
 * to the downloader and telemetry, stopping when QZPatcherUtil::_g_patchHalted is set.
 */
#include "QZPatcherLib/QZPatcherUtilServer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilLists.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"

namespace {

// Longest local or server name these operations build (characters).
constexpr size_t kMaxNameLength = 1023;
// Retries after the first rename, so "service.ini" gets up to 6 rename attempts with 5 waits
// between them.
constexpr int kServiceIniRenameAttempts = 5;
// Read at every wait, so a value set through setServiceIniRetryWaitForTest applies to later waits.
std::atomic<unsigned> g_serviceIniRetryWaitMs{1000};

const wchar_t* orEmpty(const wchar_t* text) { return text ? text : L""; }

// With an error_code, a failed lookup reports false instead of throwing.
bool fileExists(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::exists(platform::wideToUtf8(path), ec);
}

// Execute permission for whoever may read the file; changed on the open file, never through a
// link (a link there is refused).
bool addExecutePermission(const std::wstring& path) {
  return platform::changeFileMode(platform::wideToUtf8(path), [](unsigned mode) {
           // Example: mode 0644 gives 0644 & 0444 = 0444, shifted by 2 to 0111, so the result is
           // 0755. Mode 0600 becomes 0700.
           return mode | ((mode & 0444u) >> 2);  // r-- becomes r-x for owner, group and others
         }) == 0;
}

// Removes a leftover temporary file; a missing one is fine.
void removeIfPresent(const std::wstring& path) {
  if (fileExists(path)) removeFileWithRetry(path.c_str());
}

}  // namespace

// Only logs its outcome; unlike downloadFileFromPatchServer it records no telemetry status.
bool downloadFileOneTime(const wchar_t* serverFolder, const wchar_t* serverFileName, const wchar_t* localFileName,
                         bool overwrite) {
  // A fresh downloader per call, so this never waits for the shared downloader.
  QZCurlFileOneTimeDownloader downloader;
  if (downloader.download(orEmpty(serverFolder), orEmpty(serverFileName), orEmpty(localFileName), overwrite)) {
    QZPatcherUtil::writeFileLog(ePatchLog_Info, L"download completed - %s", orEmpty(localFileName));
    return true;
  }
  QZPatcherUtil::writeFileLog(ePatchLog_Error, L"failed to download file: %s", orEmpty(localFileName));
  return false;
}

namespace QZPatcherUtil {

bool downloadFileFromPatchServer(const wchar_t* serverFolder, const wchar_t* serverFileName,
                                 const wchar_t* localFileName, bool overwrite, std::int64_t expectedSize) {
  // The same non-null name feeds the download, the log and the telemetry context.
  const wchar_t* local = orEmpty(localFileName);
  if (QZCurlFileDownloader::getInstance()->download(orEmpty(serverFolder), orEmpty(serverFileName), local,
                                                    overwrite, expectedSize)) {
    writeFileLog(ePatchLog_Info, L"[FLOW] Download completed - %s", local);
    return true;
  }
  writeFileLog(ePatchLog_Error, L"failed to download file: %s", local);
  // The value is 0; the site and the local name identify the failure.
  notePatchStatus(eTelemetry_PatcherError, 0, eFailureSite_DownloadFromServer, local);
  return false;
}

bool downloadAndReplaceFile(const wchar_t* serverFileName, const wchar_t* localPath, bool executable,
                            std::int64_t expectedSize, QZSizeCheck check) {
  const std::wstring target = orEmpty(localPath);
  const std::wstring tmp = target + L".tmp";
  // The bound applies to the tmp name, which is 4 characters longer. A 1019-character target
  // passes (tmp 1023), but 1020 fails (tmp 1024 > 1023).
  if (target.empty() || tmp.size() > kMaxNameLength) {
    writeFileLog(ePatchLog_Error, L"invalid file name to replace: %s", target.c_str());
    return false;
  }
  // A leftover tmp from an earlier attempt is removed first. overwrite true then starts the
  // download from zero instead of resuming it.
  removeIfPresent(tmp);
  // An empty folder makes serverFileName a path from the server root.
  if (!QZCurlFileDownloader::getInstance()->download(L"", orEmpty(serverFileName), tmp.c_str(), true, expectedSize,
                                                     check)) {
    notePatchStatus(eTelemetry_PatcherError, 0, eFailureSite_ReplaceDownload, tmp);
    writeFileLog(ePatchLog_Error, L"failed to download file: %s", tmp.c_str());
    removeIfPresent(tmp);
    return false;
  }
  // A reported success without a file on disk still fails, and the target is never touched.
  if (!fileExists(tmp)) {
    notePatchStatus(eTelemetry_PatcherError, 0, eFailureSite_ReplaceDownloadMissing, tmp);
    writeFileLog(ePatchLog_Error, L"not found file: %s", tmp.c_str());
    return false;
  }
  // The permission is set before the rename; on failure the tmp is removed and the target stays as
  // it was.
  if (executable && !addExecutePermission(tmp)) {
    writeFileLog(ePatchLog_Error, L"failed to make the file executable: %s", tmp.c_str());
    removeIfPresent(tmp);
    return false;
  }
  // The rename replaces the old file in one step; it is never removed beforehand.
  if (!renameFile(tmp.c_str(), target.c_str())) {
    // The tmp is left here; the next call for the same target removes it at its start.
    writeFileLog(ePatchLog_Error, L"failed to rename while replacing: %s -> %s", tmp.c_str(), target.c_str());
    return false;
  }
  writeFileLog(ePatchLog_Info, L"[FLOW] file updated: %s", target.c_str());
  return true;
}

// The names differ in form: prefix "A" fetches "A_Resource.ini" into "AResource.ini".
bool downloadResourceIni(const wchar_t* localPrefix, const wchar_t* serverPrefix) {
  const std::wstring serverName = std::wstring(orEmpty(serverPrefix)) + L"_Resource.ini";
  const std::wstring localName = std::wstring(orEmpty(localPrefix)) + L"Resource.ini";
  const std::wstring tmp = localName + L".tmp";
  // The local name itself is not checked separately, since it is 4 characters shorter than tmp.
  if (serverName.size() > kMaxNameLength || tmp.size() > kMaxNameLength) {
    writeFileLog(ePatchLog_Error, L"failed to download Resource ini file");
    return false;
  }
  removeIfPresent(tmp);
  if (!downloadFileOneTime(L"", serverName.c_str(), tmp.c_str(), true)) {
    removeIfPresent(tmp);
    writeFileLog(ePatchLog_Error, L"failed to download Resource ini file");
    return false;
  }
  // One rename attempt only, unlike the retried "service.ini" rename.
  if (!renameFile(tmp.c_str(), localName.c_str())) {
    writeFileLog(ePatchLog_Error, L"failed to rename while replacing: %s -> %s", tmp.c_str(), localName.c_str());
    return false;
  }
  return true;
}

bool isValidServiceType(const std::wstring& serviceType) {
  // Example: "NEW" and "old_2-b" pass; "a/b" fails on '/', and a 65-character type fails on
  // length.
  if (serviceType.empty() || serviceType.size() > 64) return false;
  for (wchar_t c : serviceType) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                    c == L'-';
    if (!ok) return false;
  }
  return true;
}

bool downloadServiceIni(const std::wstring& serviceType) {
  LauncherConfig* config = LauncherConfig::getInstance();
  static const wchar_t* const kServiceCountries[] = {L"SA", L"ID", L"SEA", L"TH", L"JP", L"TW", L"NA", L"RU", L"GT"};
  if (config->isTitle(L"STONEMARROW")) {
    bool listed = false;
    // Once one country matches, listed stays true and isCountry is no longer asked.
    for (const wchar_t* country : kServiceCountries) listed = listed || config->isCountry(country);
    // The skip counts as success, so callers go on as if the file were refreshed.
    if (!listed) return true;
  }
  if (!isValidServiceType(serviceType)) {
    writeFileLog(ePatchLog_Error, L"invalid service type: %s", serviceType.c_str());
    return false;
  }
  const std::wstring serverName = serviceType + L"_service.ini";
  // Fixed names relative to the current folder, so the file lands in the game folder.
  constexpr wchar_t kTmp[] = L"service.ini.tmp";
  constexpr wchar_t kTarget[] = L"service.ini";
  removeIfPresent(kTmp);
  // Its own transfer: the refresh runs on the UI thread, which must never wait for the shared
  // downloader that a running patch holds for a whole file.
  if (!downloadFileOneTime(L"", serverName.c_str(), kTmp, true)) {
    removeIfPresent(kTmp);
    writeFileLog(ePatchLog_Error, L"failed to download service ini file");
    return false;
  }
  // Renamed over the old file in one step; a busy target is tried again after a pause.
  for (int attempt = 0; attempt <= kServiceIniRenameAttempts; ++attempt) {
    // Attempt 0 renames at once; attempts 1 to 5 wait first. With the default 1000 ms, the last
    // try comes about 5 s after the first.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_serviceIniRetryWaitMs.load()));
    if (renameFile(kTmp, kTarget)) return true;
  }
  // The failure text comes from the UI string table; the tmp stays until the next call removes it.
  writeFileLog(ePatchLog_Error, L"%s", getPatcherUiString(ePatcherUiText_ServiceIniReplaceFailed).c_str());
  return false;
}

bool downloadServiceIniByIndex(std::int32_t which) {
  if (which == 0) return downloadServiceIni(L"OLD");
  if (which == 1) return downloadServiceIni(L"NEW");
  // Any index other than 0 or 1, for example 2, is logged and fails without a download.
  writeFileLog(ePatchLog_Error, L"invaild param value(%d)", which);
  return false;
}

void setServiceIniRetryWaitForTest(unsigned milliseconds) { g_serviceIniRetryWaitMs = milliseconds; }

namespace {

// The size of one server file, asked twice before it counts as unknown (-1); not asked again
// after the user's cancel.
double sizeWithRetry(const wchar_t* serverFolder, const std::wstring& fileName) {
  // At most two requests. A halt set before or between them ends the loop without another request.
  for (int attempt = 0; attempt < 2 && QZPatcherUtil::_g_patchHalted == 0; ++attempt) {
    double size = -1;
    if (QZCurlFileDownloader::getInstance()->getSize(serverFolder, fileName.c_str(), &size)) return size;
  }
  return -1;
}

}  // namespace

bool collectPatchFiles(const wchar_t* serverFolder, const std::vector<std::wstring>& names, double& totalSize,
                       std::vector<double>& sizes) {
  const wchar_t* folder = orEmpty(serverFolder);
  writeFileLog(ePatchLog_Info, L"---------------------------------------------");
  writeFileLog(ePatchLog_Info, L"[FLOW] Collecting patch files...");
  // A 1-based counter, used only for the size log lines.
  int n = 0;
  for (const std::wstring& name : names) {
    ++n;
    const std::wstring patchName = name + L".QZP";
    double size = sizeWithRetry(folder, patchName);
    // ".PBP" is asked only when the ".QZP" size is unknown, and its size is still logged under the
    // ".QZP" name.
    if (size < 0) size = sizeWithRetry(folder, name + L".PBP");
    // Checked after both lookups: on a cancel, sizes and totalSize hold only the names before this
    // one, and nothing is published.
    if (_g_patchHalted != 0) {
      writeFileLog(ePatchLog_Info, L"size collection stopped by the user");
      return false;
    }
    if (size < 0) {
      // Any negative size becomes -1, so each unknown file lowers the total by 1. Sizes 100,
      // unknown and 200 add 299.
      size = -1;
      writeFileLog(ePatchLog_Error, L"failed to get size file: %s", patchName.c_str());
    }
    writeFileLog(ePatchLog_Info, L"[FLOW] Patch File Size(%d)[%s] : %.f bytes", n, patchName.c_str(), size);
    sizes.push_back(size);
    // totalSize is added to, not reset, so a value the caller already put in it counts toward the
    // published total.
    totalSize += size;
  }
  // The run's download size; a byte count is never negative, also when sizes were unknown.
  const std::uint64_t total = totalSize > 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(totalSize)) : 0;
  // A total of zero or below is published as 0. For example, two unknown files alone give -2,
  // which becomes 0.
  QZCurlFileDownloader::setTotalDownloadSize(total);
  writeFileLog(ePatchLog_Info, L"[FLOW] download file count : %lu", static_cast<unsigned long>(sizes.size()));
  // Truncating division: a total of 1536 bytes logs as 1 KB.
  writeFileLog(ePatchLog_Info, L"[FLOW] download file size  : %d KB", static_cast<int>(totalSize / 1024));
  writeFileLog(ePatchLog_Info, L"---------------------------------------------");

  char sizeText[kByteSizeTextCapacity];
  formatByteSize(sizeText, static_cast<std::int64_t>(total));
  wchar_t countText[64];
  std::swprintf(countText, 64, L"download file count : %lu", static_cast<unsigned long>(sizes.size()));
  // The value is the byte total, the text is the formatted size and the context is the file count.
  notePatchStatus(eTelemetry_DownloadSize, static_cast<std::int64_t>(total), sizeText, countText);
  return true;
}

}  // namespace QZPatcherUtil
