// The flows that lay the client down from the server's full copy: the full install, the repair and
// the download of the loose binaries they both need.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "Foundation/QZHash.h"
#include "Foundation/StringUtil.h"
#include "Platform/CheckedPath.h"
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
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilCommitRecovery.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilLists.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"
#include "QZPatcherLib/QZPatcherUtilSizes.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"

namespace fs = std::filesystem;
using qzflow::knownBytes;
using qzflow::underWorkingPath;

namespace {

constexpr wchar_t kCleanupFlagFileNameW[] = L"cleanup";
constexpr wchar_t kServerSideBinFolderListFileNameW[] = L"bin_path";
constexpr wchar_t kServerSideBinFilesListFileNameW[] = L"bin_files";

void event(int id) { QZPatcherUtil::notePatchEvent(id); }

bool pathExists(const std::wstring& path) {
  std::error_code ec;
  return fs::exists(platform::wideToUtf8(path), ec);
}

// Removes a file; true when it is gone afterwards.
bool deleteFile(const std::wstring& path) {
  std::error_code ec;
  fs::remove(platform::wideToUtf8(path), ec);
  return !ec && !pathExists(path);
}

// "client/<version>/<name>" on the patch server.
std::wstring clientLocation(const std::wstring& version, const std::wstring& name) {
  std::wstring location = L"client/" + version + L"/" + name;
  qz::replaceChar(location, L'\\', L'/');
  return location;
}

// The game folder below which list names are placed: the working path, or the current folder.
fs::path gameBase(const wchar_t* workingPath) {
  return fs::path(platform::wideToUtf8(workingPath ? workingPath : L""));
}

// Downloads every pack of the list from "client/<version>/" over its local copy (two attempts
// each) and checks it. The repair also reports each pack through its callback.
bool downloadPackList(const std::wstring& version, const QZPackEntryList& packs, double totalSize, bool repair) {
  QZPatcherMessage record;
  record.count = static_cast<std::int32_t>(packs.size());
  record.bytesTotal = knownBytes(totalSize);
  record.startTick = platform::getTickCount();
  std::uint64_t done = 0;
  for (size_t i = 0; i < packs.size(); ++i) {
    const QZPackEntry& pack = packs[i];
    const std::wstring location = clientLocation(version, pack._fileName);
    record.index = static_cast<std::int32_t>(i + 1);
    record.detail = pack._fileName;
    record.bytesDone = done;
    if (!postMessageAndCheckCancel(ePatcherMessage_FileBegin, &record)) return false;
    bool ok = QZPatcherUtil::downloadAndReplaceFile(location.c_str(), pack._fileName.c_str());
    if (!ok && QZPatcherUtil::_g_patchHalted == 0) {
      ok = QZPatcherUtil::downloadAndReplaceFile(location.c_str(), pack._fileName.c_str());
    }
    if (!ok) {
      writeLog(__LINE__, ePatchLog_Error, L"failed to replace file: %s", location.c_str());
      return QZPatchFlow::reportFailure(ePatcherUiText_PackDownloadFailed,
                                        repair ? eFailureSite_RepairPackDownload : eFailureSite_InstallPackDownload,
                                        pack._fileName);
    }
    done += pack._size;
    record.bytesDone = done;
    if (!postMessageAndCheckCancel(ePatcherMessage_FileProgress, &record)) return false;
    if (repair && !checkRepairMetaProgressCallback(static_cast<std::int32_t>(i), record.count, pack._fileName)) {
      return false;
    }
    if (!QZPatcherUtil::checkPackageInfo(pack, false)) {
      writeLog(__LINE__, ePatchLog_Error, L"failed to replace package: %s", pack._fileName.c_str());
      return QZPatchFlow::reportFailure(repair ? ePatcherUiText_RepairPackDamaged : ePatcherUiText_InstallPackDamaged,
                                        eFailureSite_CheckPack, pack._fileName);
    }
  }
  return true;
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

}  // namespace

bool QZPatchFlow::doInstallFullClient(const wchar_t* workingPath) {
  writeLog(__LINE__, ePatchLog_Info, L"---------------------------------------------");
  writeLog(__LINE__, ePatchLog_Info, L"$$$$$$$$$ doInstallFullClient $$$$$$$$$");
  const FolderLockScope folderLock(*this, workingPath);
  if (!folderLock.held()) return false;
  resetState();
  if (!QZPatcherUtil::recoverInterruptedCommit(workingPath)) {
    return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_RecoverCommit,
                         underWorkingPath(workingPath, L""));
  }
  QZDownloadPhaseGuard guard = QZDownloadPhaseGuard::forInstall(onDownloadProgressNamed);

  if (!checkDiskSpace()) {
    postStatus(getPatcherUiString(ePatcherUiText_DiskFull).c_str(), 0, 0);
    return false;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Install FullClient");
  event(eTelemetry_FullClientStart);
  if (!postStatus(getPatcherUiString(ePatcherUiText_Installing).c_str(), 1, 0)) return false;

  std::wstring version;
  if (!installVersionForInstall(version)) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_InstallVersion, kInstallVersionFileNameW,
                         L"failed to get InstallClientVersion file");
  }

  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingBinaries).c_str(), 1, 0)) return false;
  if (!downloadBin(workingPath, version.c_str())) {
    // A cancel inside the binaries ends the install without a second report.
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_InstallBinaries, version,
                         L"failed to downloading bin");
  }

  if (!createPackageFolder(workingPath)) return false;

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] downloading metafile up to date");
  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingGameInfo).c_str(), 3, 0)) return false;
  const std::wstring metaFile = underWorkingPath(workingPath, kClientMetaFileNameW);
  const std::wstring metaLocation = clientLocation(version, kClientMetaFileNameW);
  if (!QZPatcherUtil::downloadAndReplaceFile(metaLocation.c_str(), metaFile.c_str())) {
    return reportFailure(ePatcherUiText_GameInfoDownloadFailed, eFailureSite_InstallMeta, metaFile,
                         L"failed to repalce metafile");
  }

  QZPatcherMessage empty;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_CheckBegins, &empty);
  writeLog(__LINE__, ePatchLog_Info, L"building file-list to update");
  if (!postStatus(getPatcherUiString(ePatcherUiText_InstallCheckingPacks).c_str(), 4, 0)) return false;
  event(eTelemetry_StartFileCheck);
  QZPackEntryList packs;
  if (!QZPatcherUtil::buildFileListToUpdate(metaFile.c_str(), &packs, true, checkInstallMetaProgressCallback)) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_PackListFailed, eFailureSite_InstallPackList, metaFile,
                         L"failed to build the file-list to download");
  }
  event(eTelemetry_FileCheckComplete);

  double totalSize = 0;
  const std::wstring packLocation = clientLocation(version, L"");
  if (!QZPatcherUtil::getSizePatchList(packLocation.c_str(), packs, totalSize)) {
    return reportFailure(ePatcherUiText_PackListFailed, eFailureSite_InstallPackSizes, packLocation,
                         L"downloading file size error");
  }

  QZPatcherMessage total;
  total.bytesTotal = knownBytes(totalSize);
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TotalSize, &total);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading files");
  if (!postStatus(getPatcherUiString(ePatcherUiText_InstallDownloadingPacks).c_str(), 15, 100)) return false;
  event(eTelemetry_PatcherStartDownload);

  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->resetSession();
  downloader->setProgressCallback(onDownloadProgress);
  if (!downloadPackList(version, packs, totalSize, false)) return false;

  downloader->setProgressCallback(onDownloadStats);
  event(eTelemetry_PatcherDownloadComplete);
  event(eTelemetry_CompleteFullClient);
  const std::wstring installVersionFile = underWorkingPath(workingPath, kInstallVersionFileNameW);
  if (pathExists(installVersionFile) && !deleteFile(installVersionFile)) {
    writeLog(__LINE__, ePatchLog_Warn, L"failed to remove install version");
  }
  return true;
}

bool QZPatchFlow::doCleanup(const wchar_t* workingPath) {
  const FolderLockScope folderLock(*this, workingPath);
  if (!folderLock.held()) return false;
  resetState();
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] $$$$$$$$$ doCleanup $$$$$$$$$");
  if (!QZPatcherUtil::recoverInterruptedCommit(workingPath)) {
    return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_RecoverCommit,
                         underWorkingPath(workingPath, L""));
  }
  if (_repairDepth > 0) {
    // The repair's own closing patch run asked for another repair (the server's full copy is still
    // too old to patch, or a patch of it failed again): repeating would never end.
    return reportFailure(ePatcherUiText_VersionMismatch, eFailureSite_RepairNested, underWorkingPath(workingPath, L""),
                         L"repair requested again inside a repair");
  }
  struct DepthScope {
    int& depth;
    explicit DepthScope(int& d) : depth(d) { ++depth; }
    ~DepthScope() { --depth; }
  } depthScope(_repairDepth);

  QZDownloadPhaseGuard guard = QZDownloadPhaseGuard::forRepair(onDownloadProgressNamed);
  event(eTelemetry_FullClientStart);
  if (!postStatus(getPatcherUiString(ePatcherUiText_Repairing).c_str(), 1, 0)) return false;

  const std::wstring csvi = underWorkingPath(workingPath, kClientSideVersionFileNameW);
  if (pathExists(csvi) && !deleteFile(csvi)) {
    return reportFailure(ePatcherUiText_DeleteFailed, eFailureSite_DeleteClientVersion, csvi, L"failed to delete csvi");
  }

  const std::wstring flagFile = underWorkingPath(workingPath, kCleanupFlagFileNameW);
  if (pathExists(flagFile) && !deleteFile(flagFile)) {
    return reportFailure(ePatcherUiText_DeleteFailed, eFailureSite_DeleteRepairFlag, flagFile,
                         L"failed to delete cleanup-flag file");
  }
  {
    std::FILE* fp = std::fopen(platform::wideToUtf8(flagFile).c_str(), "w");
    if (!fp || std::fclose(fp) != 0) {
      return reportFailure(ePatcherUiText_RepairFlagFailed, eFailureSite_CreateRepairFlag, flagFile,
                           L"failed to create cleanup-flag file");
    }
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] cleanup-flag file created");

  std::wstring version;
  if (!QZPatcherUtil::getNewInstallClientVersion(version)) {
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_RepairVersion, kInstallVersionFileNameW,
                         L"failed to get InstallClientVersion file");
  }

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading metafile up to date");
  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingGameInfo).c_str(), 1, 0)) return false;
  if (!createPackageFolder(workingPath)) return false;
  const std::wstring metaFile = underWorkingPath(workingPath, kClientMetaFileNameW);
  const std::wstring metaLocation = clientLocation(version, kClientMetaFileNameW);
  if (!QZPatcherUtil::downloadAndReplaceFile(metaLocation.c_str(), metaFile.c_str())) {
    return reportFailure(ePatcherUiText_GameInfoDownloadFailed, eFailureSite_RepairMeta, metaFile,
                         L"failed to repalce metafile");
  }

  if (!QZPatcherUtil::createCleanupFlagInMeta(metaFile.c_str())) {
    return reportFailure(ePatcherUiText_RepairMarkFailed, eFailureSite_MarkRepairInMeta, metaFile,
                         L"failed to create Cleanup metafile");
  }

  QZPatcherMessage empty;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_CheckBegins, &empty);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] building file-list to update");
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] All files are scan and check verification");
  if (!postStatus(getPatcherUiString(ePatcherUiText_RepairCheckingPacks).c_str(), 1, 0)) return false;
  event(eTelemetry_StartFileCheck);
  QZPackEntryList packs;
  if (!QZPatcherUtil::buildFileListToUpdate(metaFile.c_str(), &packs, true, cleanupProgressCallback)) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_PackListFailed, eFailureSite_RepairPackList, metaFile,
                         L"failed to build the file-list to download");
  }
  event(eTelemetry_FileCheckComplete);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] All files have been scanned.");

  double totalSize = 0;
  const std::wstring packLocation = clientLocation(version, L"");
  if (!QZPatcherUtil::getSizePatchList(packLocation.c_str(), packs, totalSize)) {
    return reportFailure(ePatcherUiText_PackListFailed, eFailureSite_RepairPackSizes, packLocation);
  }

  // Nothing is deleted before the packs to fetch are known and fit on the disk. (The binaries take
  // the place of the folders removed for them.)
  std::uint64_t freeBytes = 0;
  if (!hasSpaceFor(workingPath, knownBytes(totalSize), freeBytes)) {
    return reportFailure(ePatcherUiText_DiskFull, eFailureSite_RepairDiskSpace, underWorkingPath(workingPath, L""),
                         qz::formatStringW(L"not enough disk space for the repair: %I64u bytes to download, %I64u free",
                                           static_cast<unsigned long long>(knownBytes(totalSize)),
                                           static_cast<unsigned long long>(freeBytes)));
  }

  writeLog(__LINE__, ePatchLog_Info, L"removing binary folders");
  if (!postStatus(getPatcherUiString(ePatcherUiText_RemovingBinaries).c_str(), 1, 0)) return false;
  for (const wchar_t* folder : {L"bin", L"bin64"}) {
    const std::wstring path = underWorkingPath(workingPath, folder);
    if (pathExists(path)) removePathAndFiles(path.c_str());
  }

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading bin");
  if (!postStatus(getPatcherUiString(ePatcherUiText_DownloadingGameInfo).c_str(), 1, 0)) return false;
  if (!downloadBin(workingPath, version.c_str())) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_GameInfoDownloadFailed, eFailureSite_RepairBinaries, version,
                         L"failed to downloading bin");
  }


  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading game data files(%d)", static_cast<int>(packs.size()));
  if (!postStatus(getPatcherUiString(ePatcherUiText_RepairDownloadingPacks).c_str(), 1, 0)) return false;
  event(eTelemetry_DownloadPatchFile);
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->setProgressCallback(onDownloadProgress);
  if (!downloadPackList(version, packs, totalSize, true)) return false;

  downloader->setProgressCallback(onDownloadProgressNamed);
  event(eTelemetry_DownloadPatchFileComplete);
  if (!QZPatcherUtil::removeCleanupFlagInMeta(metaFile.c_str())) {
    return reportFailure(ePatcherUiText_GameInfoDownloadFailed, eFailureSite_UnmarkRepairInMeta, metaFile,
                         L"failed to remove Cleanup metafile");
  }
  if (!deleteFile(flagFile)) {
    return reportFailure(ePatcherUiText_DeleteFailed, eFailureSite_DeleteRepairFlag, flagFile,
                         L"failed to delete cleanup-flag file");
  }
  const std::wstring installVersionFile = underWorkingPath(workingPath, kInstallVersionFileNameW);
  if (pathExists(installVersionFile) && !deleteFile(installVersionFile)) {
    writeLog(__LINE__, ePatchLog_Warn, L"failed to remove install version");
  }

  if (!postStatus(getPatcherUiString(ePatcherUiText_RepairComplete).c_str(), 100, 0)) return false;
  return doPatch(workingPath, 0, false);
}

bool QZPatchFlow::downloadBin(const wchar_t* workingPath, const wchar_t* installVersion) {
  const std::wstring version = installVersion ? installVersion : L"";
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] downloadBin start");
  event(eTelemetry_DownloadBinStart);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] make_download_path");
  const fs::path base = gameBase(workingPath);
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();

  downloader->resetSession();
  const std::wstring folderList = underWorkingPath(workingPath, kServerSideBinFolderListFileNameW);
  const std::wstring folderListLocation = clientLocation(version, kServerSideBinFolderListFileNameW);
  if (!QZPatcherUtil::downloadAndReplaceFile(folderListLocation.c_str(), folderList.c_str())) {
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_DownloadBinFolderList, folderList,
                         L"failed to download binary-pack file");
  }

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] start download");
  downloader->setProgressCallback(onDownloadProgress);
  std::vector<std::wstring> folders;
  if (!readNameList(folderList.c_str(), folders)) {
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_ReadBinFolderList, folderList,
                         L"failed to read binary folder list");
  }
  for (const std::wstring& line : folders) {
    // Names from the server become paths only as checked relative paths below the game folder.
    const std::optional<platform::CheckedRelativePath> checked = platform::CheckedRelativePath::parseWide(line);
    if (!checked) {
      return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_BinFolderName, line,
                           L"refused binary folder name");
    }
    std::error_code ec;
    fs::create_directories(checked->under(base), ec);
    if (ec) writeLog(__LINE__, ePatchLog_Warn, L"failed to create folder %s (%d)", line.c_str(), ec.value());
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] make bin_folder");

  downloader->resetSession();
  const std::wstring fileList = underWorkingPath(workingPath, kServerSideBinFilesListFileNameW);
  const std::wstring fileListLocation = clientLocation(version, kServerSideBinFilesListFileNameW);
  if (!QZPatcherUtil::downloadAndReplaceFile(fileListLocation.c_str(), fileList.c_str())) {
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_DownloadBinFileList, fileList,
                         L"failed to download binary-pack file");
  }

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] start download file list(%s)", kServerSideBinFilesListFileNameW);
  std::vector<std::wstring> lines;
  if (!readNameList(fileList.c_str(), lines)) {
    return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_ReadBinFileList, fileList,
                         L"failed to read binary file list");
  }
  std::vector<platform::CheckedRelativePath> files;
  std::vector<std::wstring> addresses;
  for (const std::wstring& line : lines) {
    const std::optional<platform::CheckedRelativePath> checked = platform::CheckedRelativePath::parseWide(line);
    if (!checked) {
      return reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_BinFileName, line,
                           L"refused binary file name");
    }
    files.push_back(*checked);
    addresses.push_back(makeClientFileUrl(version, line.c_str()));
    writeLog(__LINE__, ePatchLog_Info, L"%s", line.c_str());
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] downloaded file list(%s)", kServerSideBinFilesListFileNameW);

  FileSizeMap sizes;
  double totalSize = 0;
  QZPatcherUtil::getFileSizesConcurrently(L"", addresses, sizes, totalSize);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] size checked(%d, %1.f)", static_cast<int>(addresses.size()), totalSize);
  if (QZPatcherUtil::_g_patchHalted != 0) return false;  // cancelled during the size requests

  QZPatcherMessage record;
  record.count = static_cast<std::int32_t>(files.size());
  record.bytesTotal = knownBytes(totalSize);
  record.startTick = platform::getTickCount();
  std::uint64_t done = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    const std::wstring relative = platform::utf8ToWide(files[k].str());
    const std::wstring location = clientLocation(version, lines[k]);
    record.bytesDone = done;
    record.index = static_cast<std::int32_t>(k + 1);
    record.detail = lines[k];
    if (!postMessageAndCheckCancel(ePatcherMessage_FileBegin, &record)) return false;
    const fs::path local = files[k].under(base);
    std::error_code ec;
    fs::create_directories(local.parent_path().empty() ? fs::path(".") : local.parent_path(), ec);
    downloader->resetSession();
    const std::wstring localWide = platform::utf8ToWide(local.string());
    // Replaced through a temporary file, so an interrupted download never leaves half a binary;
    // binaries must run in place, so they arrive executable.
    if (!QZPatcherUtil::downloadAndReplaceFile(location.c_str(), localWide.c_str(), true)) {
      writeLog(__LINE__, ePatchLog_Error, L"failed binary download: %s, %s", location.c_str(), lines[k].c_str());
      if (QZPatcherUtil::_g_patchHalted != 0) return false;
      if (!LauncherConfig::getInstance()->isSilentMode()) {
        platform::PromptRequest request;
        request.buttons = platform::PromptButtons::Ok;
        request.icon = platform::PromptIcon::Error;
        request.caption = L"Launcher";
        request.text = getPatcherUiString(ePatcherUiText_BinaryDownloadFailed);
        platform::showPrompt(request);
      }
      QZPatcherUtil::notePatchStatus(eTelemetry_PatcherError, ePatcherUiText_BinaryDownloadFailed,
                                     eFailureSite_DownloadBinFile, lines[k]);
      return false;
    }
    const auto found = sizes.find(qz::computeHashW(addresses[k].c_str()));
    if (found != sizes.end()) {
      done += knownBytes(found->second);
      record.bytesDone = done;
      if (!postMessageAndCheckCancel(ePatcherMessage_FileProgress, &record)) return false;
    }
    writeLog(__LINE__, ePatchLog_Info, L"check %s", location.c_str());
  }

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] download file size check ok");
  event(eTelemetry_DownloadBinComplete);
  deleteFile(fileList);
  deleteFile(folderList);
  return true;
}
