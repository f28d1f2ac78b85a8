// The flows that lay the client down from the server's full copy: the full install and the repair,
// with the pack check and the pack downloads they share. (The loose binaries both need are in
// QZPatchFlowBinaries.cc.)

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Platform/DiskSpace.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/MetaDataPackageDesc.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZDownloadPhaseGuard.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchFlowCallbacks.h"
#include "QZPatcherLib/QZPatchFlowSupport.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApplyMarker.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "QZPatcherLib/QZPatcherUtilRepairFlag.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"
#include "QZPatcherLib/QZPatcherUtilSizes.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"

namespace fs = std::filesystem;
using qzflow::clientLocation;
using qzflow::knownBytes;
using qzflow::pathExists;
using qzflow::removeFile;
using qzflow::underWorkingPath;

namespace {


void event(int id) { QZPatcherUtil::notePatchEvent(id); }

// How the install and the repair check the packs of fresh metadata: one step, with each flow's
// texts, progress callback and failure sites.
struct PackCheck {
  const wchar_t* logLines[2];  // logged before the status (null: none)
  EPatcherUiText statusText;
  std::int32_t statusPercent;
  bool (*progress)(std::int32_t index, std::int32_t count, const std::wstring& name);
  EFailureSite listSite;
  EFailureSite sizeSite;
  const wchar_t* checkedLog;      // logged once every pack was checked (null: none)
  const wchar_t* sizeFailureLog;  // logged when the sizes cannot be had ("": nothing)
};

const PackCheck kInstallPackCheck = {{L"building file-list to update", nullptr},
                                     ePatcherUiText_InstallCheckingPacks,
                                     4,
                                     checkInstallMetaProgressCallback,
                                     eFailureSite_InstallPackList,
                                     eFailureSite_InstallPackSizes,
                                     nullptr,
                                     L"downloading file size error"};
const PackCheck kRepairPackCheck = {
    {L"[FLOW] building file-list to update", L"[FLOW] All files are scan and check verification"},
    ePatcherUiText_RepairCheckingPacks,
    1,
    cleanupProgressCallback,
    eFailureSite_RepairPackList,
    eFailureSite_RepairPackSizes,
    L"[FLOW] All files have been scanned.",
    L""};

// Checks every pack the metadata lists; `packs` gets the missing and damaged ones, `totalSize`
// their size on the server.
bool checkPacks(const PackCheck& how, const std::wstring& metaFile, const std::wstring& version,
                QZPackEntryList& packs, double& totalSize) {
  const QZPatcherMessage empty;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_CheckBegins, &empty);
  for (const wchar_t* line : how.logLines) {
    if (line) writeLog(__LINE__, ePatchLog_Info, L"%s", line);
  }
  if (!postStatus(getPatcherUiString(how.statusText).c_str(), how.statusPercent, 0)) return false;
  event(eTelemetry_StartFileCheck);
  if (!QZPatcherUtil::buildFileListToUpdate(metaFile.c_str(), &packs, true, how.progress)) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return QZPatchFlow::reportFailure(ePatcherUiText_PackListFailed, how.listSite, metaFile,
                                      L"failed to build the file-list to download");
  }
  event(eTelemetry_FileCheckComplete);
  if (how.checkedLog) writeLog(__LINE__, ePatchLog_Info, L"%s", how.checkedLog);
  const std::wstring packLocation = clientLocation(version, L"");
  if (QZPatcherUtil::getSizePatchList(packLocation.c_str(), packs, totalSize)) return true;
  return QZPatchFlow::reportFailure(ePatcherUiText_PackListFailed, how.sizeSite, packLocation, how.sizeFailureLog);
}

// Downloads one pack over its local copy (two attempts) and checks it. The repair also reports
// the pack through its callback. `record` carries the file fields of the loop.
bool downloadPack(const std::wstring& version, const QZPackEntry& pack, size_t i, QZPatcherMessage& record,
                  bool repair) {
  const std::wstring location = clientLocation(version, pack._fileName);
  record.index = static_cast<std::int32_t>(i + 1);
  record.detail = pack._fileName;
  if (!postMessageAndCheckCancel(ePatcherMessage_FileBegin, &record)) return false;
  // The metadata gives the pack's size: a body of another size is a failed attempt. A server whose
  // complete answers disagree with it was already asked twice: a third request would bring the
  // same file.
  const auto size = static_cast<std::int64_t>(pack._size);
  bool ok = QZPatcherUtil::downloadAndReplaceFile(location.c_str(), pack._fileName.c_str(), false, size);
  if (!ok && QZPatcherUtil::_g_patchHalted == 0 && !QZCurlFileDownloader::getInstance()->sizeDisagreed()) {
    ok = QZPatcherUtil::downloadAndReplaceFile(location.c_str(), pack._fileName.c_str(), false, size);
  }
  if (!ok) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to replace file: %s", location.c_str());
    return QZPatchFlow::reportFailure(ePatcherUiText_PackDownloadFailed,
                                      repair ? eFailureSite_RepairPackDownload : eFailureSite_InstallPackDownload,
                                      pack._fileName);
  }
  record.bytesDone += pack._size;
  if (!postMessageAndCheckCancel(ePatcherMessage_FileProgress, &record)) return false;
  if (repair && !checkRepairMetaProgressCallback(static_cast<std::int32_t>(i), record.count, pack._fileName)) {
    return false;
  }
  if (QZPatcherUtil::checkPackageInfo(pack, false)) return true;
  writeLog(__LINE__, ePatchLog_Error, L"failed to replace package: %s", pack._fileName.c_str());
  return QZPatchFlow::reportFailure(repair ? ePatcherUiText_RepairPackDamaged : ePatcherUiText_InstallPackDamaged,
                                    eFailureSite_CheckPack, pack._fileName);
}

// Downloads and checks every pack of the list from "client/<version>/".
bool downloadPackList(const std::wstring& version, const QZPackEntryList& packs, double totalSize, bool repair) {
  QZPatcherMessage record;
  record.count = static_cast<std::int32_t>(packs.size());
  record.bytesTotal = knownBytes(totalSize);
  record.startTick = platform::getTickCount();
  for (size_t i = 0; i < packs.size(); ++i) {
    if (!downloadPack(version, packs[i], i, record, repair)) return false;
  }
  return true;
}

// Downloads the metadata of the install version over the local one.
bool downloadMeta(const std::wstring& version, const std::wstring& metaFile, EFailureSite site) {
  const std::wstring metaLocation = clientLocation(version, kClientMetaFileNameW);
  if (QZPatcherUtil::downloadAndReplaceFile(metaLocation.c_str(), metaFile.c_str())) return true;
  return QZPatchFlow::reportFailure(ePatcherUiText_GameInfoDownloadFailed, site, metaFile, L"failed to repalce metafile");
}

// The install version for the full install. A name kept from an earlier run is fetched anew, once,
// when the server does not have that build (its metadata cannot be found): a stale or garbage name
// never blocks every later install.
bool installVersionForInstall(std::wstring& version) {
  const bool stored = pathExists(kInstallVersionFileNameW);
  if (!QZPatcherUtil::getInstallClientVersion(version)) return false;
  if (!stored) return true;
  double size = -1;
  const std::wstring build = clientLocation(version, L"");
  if (QZCurlFileDownloader::getInstance()->getSize(build.c_str(), kClientMetaFileNameW, &size)) return true;
  if (QZPatcherUtil::_g_patchHalted != 0) return false;
  writeLog(__LINE__, ePatchLog_Warn, L"install build not found on the server: %s, fetching %s again", version.c_str(),
           kServerInstallVersionFileNameW);
  return QZPatcherUtil::getNewInstallClientVersion(version);
}

// Whether the file system of the game folder has `bytes` free (true when the free space cannot be
// read: nothing proves it too small).
bool hasSpaceFor(const wchar_t* workingPath, std::uint64_t bytes, std::uint64_t& freeBytes) {
  std::error_code ec;
  fs::path folder = fs::current_path(ec);
  if (workingPath && *workingPath) folder /= platform::wideToUtf8(workingPath);
  if (ec || !platform::queryFreeDiskSpace(folder, freeBytes)) return true;
  return freeBytes >= bytes;
}

// Creates the package folder (current folder / working path / "Qzz") with its parents.
bool createPackageFolder(const wchar_t* workingPath) {
  std::error_code ec;
  fs::path folder = fs::current_path(ec);
  if (workingPath && *workingPath) folder /= platform::wideToUtf8(workingPath);
  folder /= platform::wideToUtf8(kClientPackageFolderNameW);
  const std::wstring wide = platform::utf8ToWide(folder.string());
  if (QZPatcherUtil::createPathRecursively(wide.c_str())) return true;
  writeLog(__LINE__, ePatchLog_Error, L"failed to create temp-path: %s", wide.c_str());
  return QZPatchFlow::reportFailure(ePatcherUiText_CreateFolderFailed, eFailureSite_CreateFolder, wide);
}

// "install_version" goes once the full copy is down; a failure only leaves a warning.
void removeInstallVersionFile(const wchar_t* workingPath) {
  const std::wstring installVersionFile = underWorkingPath(workingPath, kInstallVersionFileNameW);
  if (pathExists(installVersionFile) && !removeFile(installVersionFile)) {
    writeLog(__LINE__, ePatchLog_Warn, L"failed to remove install version");
  }
}

// ---- steps of the full install ------------------------------------------------------------------

// The disk check, the start and the install version.
bool startInstall(std::wstring& version) {
  if (!checkDiskSpace()) {
    postStatus(getPatcherUiString(ePatcherUiText_DiskFull).c_str(), 0, 0);
    return false;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Install FullClient");
  event(eTelemetry_FullClientStart);
  if (!postStatus(getPatcherUiString(ePatcherUiText_Installing).c_str(), 1, 0)) return false;
  if (installVersionForInstall(version)) return true;
  if (QZPatcherUtil::_g_patchHalted != 0) return false;
  return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_InstallVersion,
                                    kInstallVersionFileNameW, L"failed to get InstallClientVersion file");
}

bool installBinaries(QZPatchFlow& flow, const wchar_t* workingPath, const std::wstring& version) {
  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingBinaries).c_str(), 1, 0)) return false;
  if (flow.downloadBin(workingPath, version.c_str())) return true;
  // A cancel inside the binaries ends the install without a second report.
  if (QZPatcherUtil::_g_patchHalted != 0) return false;
  return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_InstallBinaries, version,
                                    L"failed to downloading bin");
}

bool installMeta(const wchar_t* workingPath, const std::wstring& version, const std::wstring& metaFile) {
  if (!createPackageFolder(workingPath)) return false;
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] downloading metafile up to date");
  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingGameInfo).c_str(), 3, 0)) return false;
  return downloadMeta(version, metaFile, eFailureSite_InstallMeta);
}

bool installPacks(const std::wstring& version, const QZPackEntryList& packs, double totalSize) {
  QZPatcherMessage total;
  total.bytesTotal = knownBytes(totalSize);
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TotalSize, &total);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading files");
  if (!postStatus(getPatcherUiString(ePatcherUiText_InstallDownloadingPacks).c_str(), 15, 100)) return false;
  event(eTelemetry_PatcherStartDownload);
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->resetSession();
  downloader->setProgressCallback(onDownloadProgress);
  return downloadPackList(version, packs, totalSize, false);
}

void finishInstall(const wchar_t* workingPath) {
  QZCurlFileDownloader::getInstance()->setProgressCallback(onDownloadStats);
  event(eTelemetry_PatcherDownloadComplete);
  event(eTelemetry_CompleteFullClient);
  // The folder holds one whole version: an apply marker of an earlier run names nothing in it now.
  QZPatcherUtil::removeApplyMarker(workingPath);
  removeInstallVersionFile(workingPath);
}

// ---- steps of the repair ------------------------------------------------------------------------

// Counts the repairs running on a flow object for as long as one runs.
class RepairDepthScope {
 public:
  explicit RepairDepthScope(int& depth) : _depth(depth) { ++_depth; }
  ~RepairDepthScope() { --_depth; }
  RepairDepthScope(const RepairDepthScope&) = delete;
  RepairDepthScope& operator=(const RepairDepthScope&) = delete;

 private:
  int& _depth;
};

// From here until the repair completes, the next run starts with the repair: no client version,
// and the flag file "cleanup".
bool markRepairPending(const wchar_t* workingPath) {
  const std::wstring csvi = underWorkingPath(workingPath, kClientSideVersionFileNameW);
  if (pathExists(csvi) && !removeFile(csvi)) {
    return QZPatchFlow::reportFailure(ePatcherUiText_DeleteFailed, eFailureSite_DeleteClientVersion, csvi,
                                      L"failed to delete csvi");
  }
  const std::wstring flagFile = underWorkingPath(workingPath, QZPatcherUtil::kRepairFlagFileNameW);
  if (pathExists(flagFile) && !removeFile(flagFile)) {
    return QZPatchFlow::reportFailure(ePatcherUiText_DeleteFailed, eFailureSite_DeleteRepairFlag, flagFile,
                                      L"failed to delete cleanup-flag file");
  }
  if (!QZPatcherUtil::setRepairFlag(workingPath)) {
    return QZPatchFlow::reportFailure(ePatcherUiText_RepairFlagFailed, eFailureSite_CreateRepairFlag, flagFile,
                                      L"failed to create cleanup-flag file");
  }
  return true;
}

// Fresh metadata of the install version, flagged in the file itself as under repair.
bool refreshRepairMeta(const wchar_t* workingPath, const std::wstring& version, const std::wstring& metaFile) {
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading metafile up to date");
  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingGameInfo).c_str(), 1, 0)) return false;
  if (!createPackageFolder(workingPath)) return false;
  if (!downloadMeta(version, metaFile, eFailureSite_RepairMeta)) return false;
  if (QZPatcherUtil::createCleanupFlagInMeta(metaFile.c_str())) return true;
  return QZPatchFlow::reportFailure(ePatcherUiText_RepairMarkFailed, eFailureSite_MarkRepairInMeta, metaFile,
                                    L"failed to create Cleanup metafile");
}

// Nothing is deleted before the packs to fetch are known and fit on the disk. (The binaries take
// the place of the folders removed for them.)
bool checkRepairSpace(const wchar_t* workingPath, double totalSize) {
  std::uint64_t freeBytes = 0;
  if (hasSpaceFor(workingPath, knownBytes(totalSize), freeBytes)) return true;
  return QZPatchFlow::reportFailure(
      ePatcherUiText_DiskFull, eFailureSite_RepairDiskSpace, underWorkingPath(workingPath, L""),
      qz::formatStringW(L"not enough disk space for the repair: %I64u bytes to download, %I64u free",
                        static_cast<unsigned long long>(knownBytes(totalSize)),
                        static_cast<unsigned long long>(freeBytes)));
}

bool replaceBinaries(QZPatchFlow& flow, const wchar_t* workingPath, const std::wstring& version) {
  writeLog(__LINE__, ePatchLog_Info, L"removing binary folders");
  if (!postStatus(getPatcherUiString(ePatcherUiText_RemovingBinaries).c_str(), 1, 0)) return false;
  for (const wchar_t* folder : {L"bin", L"bin64"}) {
    const std::wstring path = underWorkingPath(workingPath, folder);
    if (pathExists(path)) removePathAndFiles(path.c_str());
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading bin");
  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingGameInfo).c_str(), 1, 0)) return false;
  if (flow.downloadBin(workingPath, version.c_str())) return true;
  if (QZPatcherUtil::_g_patchHalted != 0) return false;
  return QZPatchFlow::reportFailure(ePatcherUiText_GameInfoDownloadFailed, eFailureSite_RepairBinaries, version,
                                    L"failed to downloading bin");
}

bool repairPacks(const std::wstring& version, const QZPackEntryList& packs, double totalSize) {
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading game data files(%d)", static_cast<int>(packs.size()));
  if (!postStatus(getPatcherUiString(ePatcherUiText_RepairDownloadingPacks).c_str(), 1, 0)) return false;
  event(eTelemetry_DownloadPatchFile);
  QZCurlFileDownloader::getInstance()->setProgressCallback(onDownloadProgress);
  return downloadPackList(version, packs, totalSize, true);
}

// Every pack is down and sound: the repair's flags go.
bool finishRepair(const wchar_t* workingPath, const std::wstring& metaFile) {
  QZCurlFileDownloader::getInstance()->setProgressCallback(onDownloadProgressNamed);
  event(eTelemetry_DownloadPatchFileComplete);
  if (!QZPatcherUtil::removeCleanupFlagInMeta(metaFile.c_str())) {
    return QZPatchFlow::reportFailure(ePatcherUiText_GameInfoDownloadFailed, eFailureSite_UnmarkRepairInMeta, metaFile,
                                      L"failed to remove Cleanup metafile");
  }
  // The folder is whole again: the apply marker that may have asked for the repair goes before the
  // flag (a marker left behind would ask for it again).
  if (!QZPatcherUtil::removeApplyMarker(workingPath)) {
    const std::wstring marker = underWorkingPath(workingPath, QZPatcherUtil::kApplyMarkerFileNameW);
    return QZPatchFlow::reportFailure(ePatcherUiText_DeleteFailed, eFailureSite_DeleteRepairFlag, marker,
                                      L"failed to delete the apply marker");
  }
  const std::wstring flagFile = underWorkingPath(workingPath, QZPatcherUtil::kRepairFlagFileNameW);
  if (!removeFile(flagFile)) {
    return QZPatchFlow::reportFailure(ePatcherUiText_DeleteFailed, eFailureSite_DeleteRepairFlag, flagFile,
                                      L"failed to delete cleanup-flag file");
  }
  removeInstallVersionFile(workingPath);
  return true;
}

}  // namespace

bool QZPatchFlow::doInstallFullClient(const wchar_t* workingPath) {
  writeLog(__LINE__, ePatchLog_Info, L"---------------------------------------------");
  writeLog(__LINE__, ePatchLog_Info, L"$$$$$$$$$ doInstallFullClient $$$$$$$$$");
  const FolderLockScope folderLock(*this, workingPath);
  if (!folderLock.held()) return false;
  resetState();
  if (!recoverCommit(workingPath)) return false;
  QZDownloadPhaseGuard guard = QZDownloadPhaseGuard::forInstall(onDownloadProgressNamed);

  std::wstring version;
  if (!startInstall(version) || !installBinaries(*this, workingPath, version)) return false;
  const std::wstring metaFile = underWorkingPath(workingPath, kClientMetaFileNameW);
  if (!installMeta(workingPath, version, metaFile)) return false;
  QZPackEntryList packs;
  double totalSize = 0;
  if (!checkPacks(kInstallPackCheck, metaFile, version, packs, totalSize)) return false;
  if (!installPacks(version, packs, totalSize)) return false;
  finishInstall(workingPath);
  return true;
}

bool QZPatchFlow::doCleanup(const wchar_t* workingPath) {
  const FolderLockScope folderLock(*this, workingPath);
  if (!folderLock.held()) return false;
  resetState();
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] $$$$$$$$$ doCleanup $$$$$$$$$");
  if (!recoverCommit(workingPath, true)) return false;
  if (_repairDepth > 0) {
    // The repair's own closing patch run asked for another repair (the server's full copy is still
    // too old to patch, or a patch of it failed again): repeating would never end.
    return reportFailure(ePatcherUiText_VersionMismatch, eFailureSite_RepairNested, underWorkingPath(workingPath, L""),
                         L"repair requested again inside a repair");
  }
  const RepairDepthScope depthScope(_repairDepth);
  QZDownloadPhaseGuard guard = QZDownloadPhaseGuard::forRepair(onDownloadProgressNamed);
  event(eTelemetry_FullClientStart);
  if (!postStatus(getPatcherUiString(ePatcherUiText_Repairing).c_str(), 1, 0)) return false;
  if (!markRepairPending(workingPath)) return false;

  std::wstring version;
  if (!QZPatcherUtil::getNewInstallClientVersion(version)) {
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_RepairVersion, kInstallVersionFileNameW,
                         L"failed to get InstallClientVersion file");
  }
  const std::wstring metaFile = underWorkingPath(workingPath, kClientMetaFileNameW);
  if (!refreshRepairMeta(workingPath, version, metaFile)) return false;
  QZPackEntryList packs;
  double totalSize = 0;
  if (!checkPacks(kRepairPackCheck, metaFile, version, packs, totalSize)) return false;
  if (!checkRepairSpace(workingPath, totalSize) || !replaceBinaries(*this, workingPath, version)) return false;
  if (!repairPacks(version, packs, totalSize) || !finishRepair(workingPath, metaFile)) return false;

  if (!postStatus(getPatcherUiString(ePatcherUiText_RepairComplete).c_str(), 100, 0)) return false;
  return doPatch(workingPath, 0, false);
}
