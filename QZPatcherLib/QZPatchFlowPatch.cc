// The patch run: brings an installed client from its version to the server's latest one, patch
// file by patch file, and verifies the packs at the end when asked.
#include <curl/curl.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Foundation/StringUtil.h"
#include "Platform/LogText.h"
#include "Platform/Prompt.h"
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
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "QZPatcherLib/QZPatcherUtilCommitRecovery.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilLauncherUpdate.h"
#include "QZPatcherLib/QZPatcherUtilLists.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"

namespace fs = std::filesystem;
using qzflow::knownBytes;
using qzflow::percentOf;
using qzflow::underWorkingPath;

namespace {

constexpr wchar_t kCleanupFlagFileNameW[] = L"cleanup";
constexpr wchar_t kTransferVersionFileNameW[] = L"client_version";
constexpr wchar_t kServerSidePatchDataFolderNameW[] = L"patch/";
constexpr wchar_t kPatchFileExtensionW[] = L".QZP";
// Highest client version for which the NA service offers a repair before patching.
constexpr std::uint32_t kRepairOfferMaxVersion = 1500;

void event(int id) { QZPatcherUtil::notePatchEvent(id); }

bool pathExists(const std::wstring& path) {
  std::error_code ec;
  return fs::exists(platform::wideToUtf8(path), ec);
}

void deleteFile(const std::wstring& path) {
  std::error_code ec;
  fs::remove(platform::wideToUtf8(path), ec);
}

// Size of a local file; -1 when it cannot be read.
double localFileSize(const std::wstring& path) {
  std::error_code ec;
  const auto size = fs::file_size(platform::wideToUtf8(path), ec);
  return ec ? -1.0 : static_cast<double>(size);
}

// current folder [+ "/" + workingPath] + "/patch_temp".
std::wstring tempFolderPath(const wchar_t* workingPath) {
  std::error_code ec;
  std::wstring path = platform::utf8ToWide(fs::current_path(ec).string());
  if (workingPath && *workingPath) {
    if (!path.empty()) path += L"/";
    path += workingPath;
  }
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path + L"/" + kServerSidePatchTempFolderNameW;
}

void logCurlVersion() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::wstring text;
  if (info && info->version) {
    text = qz::formatStringW(L"CURL VERSION: %S(%S)", info->version, curl_version());
  } else {
    text = L"CURL VERSION: Unknown";
  }
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s", L"PATCHER", text.c_str());
  if (info && (info->features & CURL_VERSION_SSL) != 0) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] PATCHER SSL SUPPORT", L"PATCHER");
  } else {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] PATCHER SSL NOT SUPPORT", L"PATCHER");
  }
}

}  // namespace

bool QZPatchFlow::doPatch(const wchar_t* workingPath, int mode, bool verify) {
  (void)mode;
  const wchar_t* wp = workingPath ? workingPath : L"";
  writeLog(__LINE__, ePatchLog_Info, L"---------------------------------------------");
  writeLog(__LINE__, ePatchLog_Info, L"$$$$$$$$$ doPatch $$$$$$$$$");
  const FolderLockScope folderLock(*this, wp);
  if (!folderLock.held()) return false;
  resetState();
  if (!QZPatcherUtil::recoverInterruptedCommit(wp)) {
    return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_RecoverCommit, wp);
  }

  const std::string patchUrl =
      platform::redactUrlCredentials(LauncherConfig::getInstance()->getConfigValueA("PATCH_URL", "UNKNOWN"));
  writeLog(__LINE__, ePatchLog_Info, L"[%s] CDN URL : %S", L"PATCHER", patchUrl.c_str());
  logCurlVersion();

  if (pathExists(underWorkingPath(wp, kCleanupFlagFileNameW))) return doCleanup(wp);

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Checking launcher version");
  event(eTelemetry_PatcherStartDownload);
  const std::int32_t launcher = QZPatcherUtil::updateLauncher();
  if (launcher != QZPatcherUtil::kLauncherUpToDate && launcher != QZPatcherUtil::kLauncherUpdated) {
    postStatus(getPatcherUiString(ePatcherUiText_LauncherUpdateFailed).c_str(), 0, 0);
    return false;
  }
  // A cancel taken by the self-update's transfers stops the run here. (Desktop file associations
  // need no refresh on this platform.)
  if (QZPatcherUtil::_g_patchHalted != 0) return false;

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Patch Addition files");
  if (!patchAdditionFiles(wp)) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to Patch Addition files : %s", wp);
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_AdditionFilesFailed, eFailureSite_AdditionFiles, wp);
  }

  const std::wstring tempPath = tempFolderPath(wp);
  if (!QZPatcherUtil::createPathRecursively(tempPath.c_str())) {
    return reportFailure(ePatcherUiText_CreateFolderFailed, eFailureSite_CreateFolder, tempPath,
                         qz::formatStringW(L"failed to create temp-path: %s", tempPath.c_str()));
  }
  // No hidden attribute here: the folder is left as it is on this platform.

  writeLog(__LINE__, ePatchLog_Info, L"do patch");
  _repeat = true;
  _removeTemp = true;
  if (!processPatch(wp)) return false;
  if (_repeat) {
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] *** repeat / Check again");
    // Only the first pass decides whether "patch_temp" stays (it stays when there was nothing to
    // do); the check pass that follows applied patches finds the client current by design.
    const bool removeTemp = _removeTemp;
    if (!processPatch(wp)) return false;
    _repeat = true;
    _removeTemp = removeTemp;
  }
  if (_removeTemp) removePathAndFiles(tempPath.c_str());

  if (verify && _repeat) {
    writeLog(__LINE__, ePatchLog_Info, L"verifying data");
    const std::wstring meta = underWorkingPath(wp, kClientMetaFileNameW);
    if (!QZPatcherUtil::buildFileListToUpdate(meta.c_str(), nullptr, false, checkVerifyMetaProgressCallback)) {
      if (QZPatcherUtil::_g_patchHalted != 0) return false;  // the user stopped the check
      if (LauncherConfig::getInstance()->isSilentMode()) {
        LauncherConfig::getInstance()->setExitCode(1);
        return false;
      }
      platform::PromptRequest request;
      request.buttons = platform::PromptButtons::OkCancel;
      request.icon = platform::PromptIcon::Warning;
      request.caption = L"Patcher";
      request.text = getPatcherUiString(ePatcherUiText_RepairDamagedPacks);
      request.defaultAnswer = platform::PromptAnswer::Cancel;  // the second button is the default
      const bool repair = platform::showPrompt(request) == platform::PromptAnswer::Ok;
      writeLog(__LINE__, ePatchLog_Error, L"failed to verify packages");
      if (!postStatus(getPatcherUiString(ePatcherUiText_PacksDamaged).c_str(), 0, 0)) return false;
      if (!repair) return false;
      if (!doCleanup(wp)) return false;
    }
  }

  event(eTelemetry_PatcherDownloadComplete);
  writeLog(__LINE__, ePatchLog_Header, L"==========================================================");
  writeLog(__LINE__, ePatchLog_Info, L"[%s] PATCH DONE. / All patches have been completed.", L"PATCHER");
  writeLog(__LINE__, ePatchLog_Header, L"==========================================================");
  return true;
}

bool QZPatchFlow::processPatch(const wchar_t* workingPath) {
  const wchar_t* wp = workingPath ? workingPath : L"";
  const std::wstring meta = underWorkingPath(wp, kClientMetaFileNameW);
  if (QZPatcherUtil::isCleanupFlagInMeta(meta.c_str())) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to processPatch Metafile is Cleanup");
    postStatus(getPatcherUiString(ePatcherUiText_RepairPending).c_str(), 0, 0);
    return false;
  }

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading ssvi");
  if (!postStatus(getPatcherUiString(ePatcherUiText_CheckingVersion).c_str(), 1, 0)) return false;

  const std::wstring ssviFile = underWorkingPath(wp, kServerSideVersionFileNameW);
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->resetSession();
  if (!QZPatcherUtil::downloadFileFromPatchServer(L"", kTransferVersionFileNameW, ssviFile.c_str(), true)) {
    deleteFile(ssviFile);
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_VersionDownloadFailed, eFailureSite_DownloadServerVersion, ssviFile);
  }
  std::int32_t ssvi[2] = {0, 0};
  if (!QZPatcherUtil::parseServerSideVersionInfo(ssviFile.c_str(), ssvi)) {
    deleteFile(ssviFile);
    return reportFailure(ePatcherUiText_VersionDamaged, eFailureSite_ParseServerVersion, ssviFile);
  }
  deleteFile(ssviFile);
  writeLog(__LINE__, ePatchLog_Info, L"latest version: %d", ssvi[0]);

  std::int64_t target = ssvi[0];
  const int qaTarget = LauncherConfig::getInstance()->getQaValue(L"downloadVersionControl");
  if (qaTarget > 0) {
    if (ssvi[0] < qaTarget) {
      writeLog(__LINE__, ePatchLog_Error, L"downloadVersion Over Setting Error : %d", qaTarget);
      const QZPatcherMessage empty;
      QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_ApplyBegins, &empty);
      return false;
    }
    target = qaTarget;
    writeLog(__LINE__, ePatchLog_Info, L"downloadVersion setting (QA): %d", qaTarget);
  }

  std::wstring csviFile;
  std::uint32_t client = 0;
  if (!QZPatcherUtil::loadOrCreateClientSideVersionInfo(wp, csviFile, &client)) return false;
  writeLog(__LINE__, ePatchLog_Info, L"client version: %d", static_cast<int>(client));
  {
    QZPatcherMessage message;
    message.status = qz::formatStringW(L"client version : %d", static_cast<int>(client)).substr(0, 128);
    QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_ClientVersion, &message);
  }

  LauncherConfig* config = LauncherConfig::getInstance();
  // The repair offer is made once: never again inside the repair's own patch run, and never in
  // silent mode, where nobody can answer.
  if (_repairDepth == 0 && config->isCountry(L"NA") && !config->isService(L"BETA") &&
      client <= kRepairOfferMaxVersion && !config->isSilentMode()) {
    platform::PromptRequest request;
    request.buttons = platform::PromptButtons::YesNo;
    request.icon = platform::PromptIcon::Question;
    request.caption = L"patcher";
    request.text = getPatcherUiString(ePatcherUiText_RepairBeforePatch);
    request.defaultAnswer = platform::PromptAnswer::No;
    if (platform::showPrompt(request) == platform::PromptAnswer::Yes) {
      writeLog(__LINE__, ePatchLog_Info, L"User CleanUP!");
      const bool repaired = doCleanup(L"");
      _repeat = false;
      return repaired;
    }
  }

  if (target < static_cast<std::int64_t>(client)) {
    deleteFile(csviFile);
    return reportFailure(ePatcherUiText_ClientNewerThanServer, eFailureSite_ClientNewerThanServer, csviFile,
                         qz::formatStringW(L"invalid client version: %d", static_cast<int>(client)));
  }
  if (target == static_cast<std::int64_t>(client)) {
    _repeat = false;
    _removeTemp = false;
    deleteFile(csviFile);
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Up-to-date / All patch versions updated(%d).", static_cast<int>(client));
    return postStatus(getPatcherUiString(ePatcherUiText_UpToDate).c_str(), 0, 0);
  }

  // The list runs up to the target (the QA override when one is set), not past it.
  const std::int32_t bounds[2] = {static_cast<std::int32_t>(target), ssvi[1]};
  std::vector<std::wstring> versions;
  makePatchVersionList(bounds, client, versions);
  if (versions.size() == 1 && versions[0] == L"full") {
    const bool repaired = doCleanup(L"");
    _repeat = false;
    return repaired;
  }

  double totalSize = 0;
  std::vector<double> sizes;
  if (!QZPatcherUtil::collectPatchFiles(kServerSidePatchDataFolderNameW, versions, totalSize, sizes) ||
      sizes.size() != versions.size()) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;  // cancelled during a size request
    postStatus(getPatcherUiString(ePatcherUiText_PackListFailed).c_str(), 0, 0);
    return false;
  }
  // Unknown sizes (-1) are left out of the total shown.
  std::uint64_t total = 0;
  for (double size : sizes) total += knownBytes(size);

  QZPatcherMessage totalMessage;
  totalMessage.bytesTotal = total;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TotalSize, &totalMessage);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Download Patch Files...");
  event(eTelemetry_DownloadPatchFile);
  downloader->setProgressCallback(onDownloadProgress);
  const std::wstring localFolder = underWorkingPath(wp, kServerSidePatchTempFolderNameW) + L"/";
  std::uint64_t done = 0;
  if (!versions.empty()) {
    QZPatcherMessage percent;
    percent.subPercent = 1;
    if (!postMessageAndCheckCancel(ePatcherMessage_Percent, &percent)) return false;
  }
  const std::uint32_t startTick = platform::getTickCount();

  std::vector<std::wstring> localFiles;
  for (size_t i = 0; i < versions.size(); ++i) {
    const std::wstring fileName = versions[i] + kPatchFileExtensionW;
    const std::wstring localFile = localFolder + fileName;
    localFiles.push_back(localFile);
    if (pathExists(localFile)) {
      // A shorter file is an interrupted download and is continued; any other size is wrong and
      // is fetched anew.
      const double have = localFileSize(localFile);
      if (!(sizes[i] > 0 && have >= 0 && have < sizes[i])) checkPatchFileSize(localFile.c_str(), sizes[i]);
    }
    // Messages 5 and 8 both set the file fields of the window's record, so both carry all of them.
    QZPatcherMessage record;
    record.count = static_cast<std::int32_t>(versions.size());
    record.bytesTotal = total;
    record.startTick = startTick;
    record.bytesDone = done;
    record.index = static_cast<std::int32_t>(i + 1);
    record.detail = fileName;
    if (!postMessageAndCheckCancel(ePatcherMessage_FileBegin, &record)) return false;
    if (!QZPatcherUtil::downloadFileFromPatchServer(kServerSidePatchDataFolderNameW, fileName.c_str(),
                                                    localFile.c_str(), false)) {
      if (QZPatcherUtil::_g_patchHalted != 0) return false;
      return reportFailure(ePatcherUiText_PatchDownloadFailed, eFailureSite_DownloadPatchFile, localFile);
    }
    done += knownBytes(sizes[i]);
    record.bytesDone = done;
    if (!postMessageAndCheckCancel(ePatcherMessage_FileProgress, &record)) return false;
    QZPatcherMessage percent;
    percent.subPercent = percentOf(done, total);
    if (!postMessageAndCheckCancel(ePatcherMessage_Percent, &percent)) return false;
  }

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Verifying downloaded patch file...");
  for (size_t i = 0; i < localFiles.size(); ++i) {
    // A file of the wrong size is deleted by the check; applying it (or its absence) could only
    // fail, so the run stops here with the download text and the next run fetches it again.
    if (!checkPatchFileSize(localFiles[i].c_str(), sizes[i])) {
      const std::string base = LauncherConfig::getInstance()->getConfigValueA("PATCH_URL", "");
      writeLog(__LINE__, ePatchLog_Error, L"failed download patch file - %S%s%s",
               platform::redactUrlCredentials(base).c_str(), kServerSidePatchDataFolderNameW, versions[i].c_str());
      return reportFailure(ePatcherUiText_PatchDownloadFailed, eFailureSite_PatchFileSize, localFiles[i]);
    }
  }

  if (!beginSteps(3, 100, static_cast<std::uint32_t>(localFiles.size()))) return false;
  {
    const QZPatcherMessage empty;
    QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_ApplyBegins, &empty);
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Apply patch");

  std::uint32_t csvi = client;
  for (size_t i = 0; i < localFiles.size(); ++i) {
    const std::wstring& file = localFiles[i];
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Applying - %s", file.c_str());
    QZDownloadPhaseGuard guard = QZDownloadPhaseGuard::forApply();
    writeLog(__LINE__, ePatchLog_Error, L"[%s] applyPatch start : [%d] %s", L"PATCHER", static_cast<int>(i + 1),
             file.c_str());
    std::int32_t errCode = 0;
    bool applied = QZPatcherUtil::applyPatch(file.c_str(), wp, errCode);
    if (!applied && QZPatcherUtil::_g_patchHalted == 0 && !QZPatcherUtil::getAutoCleanupChoice()) {
      // The file may be damaged (a kept or resumed file whose bytes are wrong though its size is
      // right): it is fetched once more from zero, never resumed, before the run gives up.
      writeLog(__LINE__, ePatchLog_Error, L"[%s] applyPatch() : %d, fetching the patch file again: %s", L"PATCHER",
               errCode, file.c_str());
      deleteFile(file);
      if (!QZPatcherUtil::downloadFileFromPatchServer(kServerSidePatchDataFolderNameW,
                                                      (versions[i] + kPatchFileExtensionW).c_str(), file.c_str(),
                                                      true) ||
          !checkPatchFileSize(file.c_str(), sizes[i])) {
        if (QZPatcherUtil::_g_patchHalted != 0) return false;
        deleteFile(file);
        return reportFailure(ePatcherUiText_PatchDownloadFailed, eFailureSite_RefetchPatchFile, file);
      }
      errCode = 0;
      applied = QZPatcherUtil::applyPatch(file.c_str(), wp, errCode);
    }
    if (!applied) {
      if (errCode != 0) writeLog(__LINE__, ePatchLog_Error, L"[%s] applyPatch() : %d", L"PATCHER", errCode);
      // A patch file that does not apply is never kept for the next run (a cancelled apply's file
      // is: it is sound, and the next run applies it).
      if (QZPatcherUtil::_g_patchHalted == 0) deleteFile(file);
      if (QZPatcherUtil::getAutoCleanupChoice()) {
        writeLog(__LINE__, ePatchLog_Info, L"apply patch Error Yes Auto docleanup");
        guard.close();
        const bool repaired = doCleanup(L"");
        _repeat = false;
        return repaired;
      }
      writeLog(__LINE__, ePatchLog_Info, L"apply patch Error No Auto docleanup");
      if (QZPatcherUtil::_g_patchHalted == 1) {
        return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_PatchHalted, file,
                             L"patch progress halted.");
      }
      return reportFailure(ePatcherUiText_PatchApplyFailed, failureSiteText(eFailureSite_ApplyPatch, errCode), file,
                           qz::formatStringW(L"failed to apply the patch!(%d)", errCode));
    }
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Patched  - %s", file.c_str());
    if (!QZPatcherUtil::createClientSideVersionInfo(meta.c_str(), csviFile.c_str(), &csvi)) {
      return reportFailure(ePatcherUiText_ClientVersionWriteFailed, eFailureSite_WriteClientVersion, csviFile);
    }
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] csvi updated: %d", static_cast<int>(csvi));
    deleteFile(file);
    // A cancel that arrived during an apply which cannot stop midway is honoured now that the
    // apply is complete and recorded.
    if (QZPatcherUtil::_g_patchHalted == 1) {
      return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_PatchHalted, file, L"patch progress halted.");
    }
    if (!nextStep()) return false;
  }

  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TimerStop, nullptr);
  deleteFile(csviFile);
  if (static_cast<std::int64_t>(csvi) == target) {
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Process done(patch completed)");
    if (!postStatus(getPatcherUiString(ePatcherUiText_PatchComplete).c_str(), 100, 0)) return false;
    event(eTelemetry_DownloadPatchFileComplete);
    return true;
  }
  return reportFailure(
      ePatcherUiText_VersionMismatch, eFailureSite_VersionMismatch, csviFile,
      qz::formatStringW(L"client version %d is not the target %d", static_cast<int>(csvi), static_cast<int>(target)));
}
