// The patch run: brings an installed client from its version to the server's latest one, patch
// file by patch file, and verifies the packs at the end when asked.
#include <curl/curl.h>

#include <filesystem>
#include <optional>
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
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "QZPatcherLib/QZPatcherUtilApplyMarker.h"
#include "QZPatcherLib/QZPatcherUtilCommitRecovery.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilLauncherUpdate.h"
#include "QZPatcherLib/QZPatcherUtilLists.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilRepairFlag.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "StandIns/expapply/ExpApply.h"

namespace fs = std::filesystem;
using qzflow::announcedSize;
using qzflow::knownBytes;
using qzflow::pathExists;
using qzflow::removeFile;
using qzflow::percentOf;
using qzflow::underWorkingPath;

namespace {

constexpr wchar_t kTransferVersionFileNameW[] = L"client_version";
constexpr wchar_t kServerSidePatchDataFolderNameW[] = L"patch/";
constexpr wchar_t kPatchFileExtensionW[] = L".QZP";
// Highest client version for which the NA service offers a repair before patching.
constexpr std::uint32_t kRepairOfferMaxVersion = 1500;

void event(int id) { QZPatcherUtil::notePatchEvent(id); }

// Size of a local file; -1 when it cannot be read.
double localFileSize(const std::wstring& path) {
  std::error_code ec;
  const auto size = fs::file_size(platform::wideToUtf8(path), ec);
  return ec ? -1.0 : static_cast<double>(size);
}

// Version number of a kept patch file's name ("<version>.QZP" or ".PBP"); nothing for another name.
std::optional<std::int32_t> keptPatchVersion(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || (name.substr(dot) != ".QZP" && name.substr(dot) != ".PBP")) return {};
  for (size_t k = 0; k < dot; ++k)
    if (name[k] < '0' || name[k] > '9') return {};
  return QZPatcherUtil::parseVersionNumber(name.substr(0, dot).c_str());
}

// Whether a name in "patch_temp" is one the launcher gives the files it makes there: the server's
// version file, the apply marker, and a patch file per version. Anything else there is the user's
// and stays.
bool isOwnTempFileName(const std::string& name) {
  constexpr char kServerVersionFileName[] = "ssvi";  // the name of kServerSideVersionFileNameW in the folder
  return name == kServerVersionFileName || name == QZPatcherUtil::kApplyMarkerName ||
         keptPatchVersion(name).has_value();
}

// Removes the launcher's own files from the folder "patch_temp" (a link at one of their names as
// the link itself), then the folder when nothing else is left in it.
void removeOwnTempFiles(const std::wstring& tempPath) {
  const fs::path folder = platform::wideToUtf8(tempPath);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  std::vector<fs::path> own;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (isOwnTempFileName(it->path().filename().string())) own.push_back(it->path());
  }
  for (const fs::path& file : own) removeFile(platform::utf8ToWide(file.string()));
  fs::remove(folder, ec);  // only when empty: what the user put there stays, and so does the folder
}

// Temporary files of the engine in the game folder that every run fetches anew.
constexpr const wchar_t* kFetchedAnewFileNames[] = {kClientSideTempLauncherFileNameW, kPatcherVersionTempFileNameW};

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

// The HTTP library's full version string ("libcurl/7.88.1 OpenSSL/3.0.19 zlib/1.2.13 ..."), put
// together from its version information in the library's own order. curl_version() would give it
// too, but it asks the directory-access library for its version, which starts that library: reads
// its configuration files (also in the player's home), loads the SASL plugins and keeps about a
// mebibyte more memory for the whole run, all for one log line. Its version is left out.
std::string curlFullVersion(const curl_version_info_data& info) {
  struct Part {
    CURLversion since;
    const char* curl_version_info_data::*field;
    const char* prefix;
  };
  static constexpr Part kParts[] = {
      {CURLVERSION_FIRST, &curl_version_info_data::ssl_version, ""},
      {CURLVERSION_FIRST, &curl_version_info_data::libz_version, "zlib/"},
      {CURLVERSION_FIFTH, &curl_version_info_data::brotli_version, "brotli/"},
      {CURLVERSION_EIGHTH, &curl_version_info_data::zstd_version, "zstd/"},
      {CURLVERSION_SECOND, &curl_version_info_data::ares, "c-ares/"},
      {CURLVERSION_THIRD, &curl_version_info_data::libidn, "libidn2/"},
      {CURLVERSION_FOURTH, &curl_version_info_data::libssh_version, ""},
      {CURLVERSION_SIXTH, &curl_version_info_data::nghttp2_version, "nghttp2/"},
      {CURLVERSION_SIXTH, &curl_version_info_data::quic_version, ""},
      {CURLVERSION_NINTH, &curl_version_info_data::hyper_version, ""},
      {CURLVERSION_TENTH, &curl_version_info_data::gsasl_version, "libgsasl/"},
  };
  std::string text = std::string("libcurl/") + info.version;
  for (const Part& part : kParts) {
    const char* value = info.age >= part.since ? info.*part.field : nullptr;
    if (value && *value) text += std::string(" ") + part.prefix + value;
  }
  return text;
}

void logCurlVersion() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::wstring text;
  if (info && info->version) {
    text = qz::formatStringW(L"CURL VERSION: %S(%S)", info->version, curlFullVersion(*info).c_str());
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

// The state that one pass of the version loop carries from step to step.
struct QZPatchFlow::PatchPass {
  const wchar_t* workingPath = L"";
  std::wstring metaFile;
  std::int32_t serverVersion[2] = {0, 0};  // "client_version": the latest, the oldest patchable
  std::int64_t target = 0;                 // the latest version, or the QA override
  std::wstring csviFile;
  std::uint32_t client = 0;
  std::uint32_t csvi = 0;                  // the client's version as the applies record it
  std::vector<std::wstring> versions;      // the versions to apply, in order
  std::vector<double> sizes;               // the server's size of each patch file (-1: unknown)
  std::uint64_t total = 0;                 // their sum, unknown sizes left out
  std::vector<std::wstring> localFiles;    // "patch_temp/<version>.QZP" of each
};

bool QZPatchFlow::doPatch(const wchar_t* workingPath, int mode, bool verify) {
  (void)mode;
  const wchar_t* wp = workingPath ? workingPath : L"";
  writeLog(__LINE__, ePatchLog_Info, L"---------------------------------------------");
  writeLog(__LINE__, ePatchLog_Info, L"$$$$$$$$$ doPatch $$$$$$$$$");
  const FolderLockScope folderLock(*this, wp);
  if (!folderLock.held()) return false;
  resetState();
  if (!recoverCommit(wp)) return false;
  logPatchRunSettings();

  if (pathExists(underWorkingPath(wp, QZPatcherUtil::kRepairFlagFileNameW))) return doCleanup(wp);
  if (!checkInterruptedApply(wp)) return false;
  removeUnusableLeftovers(wp);
  if (!updateLauncherStep() || !updateAdditionFilesStep(wp)) return false;
  const std::wstring tempPath = tempFolderPath(wp);
  if (!createTempFolder(tempPath)) return false;
  if (!runPatchPasses(wp)) return false;
  if (_removeTemp) removeOwnTempFiles(tempPath);
  if (verify && _repeat && !verifyPacksAfterPatching(wp)) return false;

  event(eTelemetry_PatcherDownloadComplete);
  writeLog(__LINE__, ePatchLog_Header, L"==========================================================");
  writeLog(__LINE__, ePatchLog_Info, L"[%s] PATCH DONE. / All patches have been completed.", L"PATCHER");
  writeLog(__LINE__, ePatchLog_Header, L"==========================================================");
  return true;
}

void QZPatchFlow::removeUnusableLeftovers(const wchar_t* workingPath) {
  for (const wchar_t* name : kFetchedAnewFileNames) {
    const std::wstring path = underWorkingPath(workingPath, name);
    std::error_code ec;
    if (fs::symlink_status(platform::wideToUtf8(path), ec).type() == fs::file_type::not_found) continue;
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] removing a leftover: %s", path.c_str());
    removeFile(path);
  }
  const std::wstring tempFolder = underWorkingPath(workingPath, kServerSidePatchTempFolderNameW);
  const fs::path folder = platform::wideToUtf8(tempFolder);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;  // a link there is replaced later
  MetaDataPackageDescSet meta;
  const std::wstring metaFile = underWorkingPath(workingPath, kClientMetaFileNameW);
  const bool metaRead = QZPatcherUtil::readPackageMetaData(metaFile.c_str(), meta);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    if (!isOwnTempFileName(entry.filename().string())) continue;  // the user's: left alone
    const std::wstring path = platform::utf8ToWide(entry.string());
    const std::wstring name = platform::utf8ToWide(entry.filename().string());
    const std::optional<std::int32_t> version = keptPatchVersion(entry.filename().string());
    std::error_code statusError;
    const bool regular = fs::is_regular_file(fs::symlink_status(entry, statusError));
    // A kept patch file is only of use for a version the folder does not have yet, and only while
    // it is not larger than what the server announces for it now (a partial file is continued).
    bool keep = regular && version && (!metaRead || *version > static_cast<std::int32_t>(meta._versionInfo._version));
    if (keep) {
      double announced = -1;
      const double have = localFileSize(path);
      if (QZCurlFileDownloader::getInstance()->getSize(kServerSidePatchDataFolderNameW, name.c_str(), &announced) &&
          announced >= 0 && have > announced) {
        writeLog(__LINE__, ePatchLog_Warn, L"[FLOW] %s holds %.f bytes, more than the %.f the server announces",
                 path.c_str(), have, announced);
        keep = false;
      }
    }
    if (keep) continue;
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] removing a leftover: %s", path.c_str());
    removeFile(path);
  }
}

void QZPatchFlow::logPatchRunSettings() {
  const std::string patchUrl =
      platform::redactUrlCredentials(LauncherConfig::getInstance()->getConfigValueA("PATCH_URL", "UNKNOWN"));
  writeLog(__LINE__, ePatchLog_Info, L"[%s] CDN URL : %S", L"PATCHER", patchUrl.c_str());
  logCurlVersion();
}

bool QZPatchFlow::updateLauncherStep() {
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Checking launcher version");
  event(eTelemetry_PatcherStartDownload);
  const std::int32_t launcher = QZPatcherUtil::updateLauncher();
  if (launcher != QZPatcherUtil::kLauncherUpToDate && launcher != QZPatcherUtil::kLauncherUpdated) {
    postStatus(getPatcherUiString(ePatcherUiText_LauncherUpdateFailed).c_str(), 0, 0);
    return false;
  }
  // A cancel taken by the self-update's transfers stops the run here. (Desktop file associations
  // need no refresh on this platform.)
  return QZPatcherUtil::_g_patchHalted == 0;
}

bool QZPatchFlow::updateAdditionFilesStep(const wchar_t* workingPath) {
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Patch Addition files");
  if (patchAdditionFiles(workingPath)) return true;
  writeLog(__LINE__, ePatchLog_Error, L"failed to Patch Addition files : %s", workingPath);
  if (QZPatcherUtil::_g_patchHalted != 0) return false;
  return reportFailure(ePatcherUiText_AdditionFilesFailed, eFailureSite_AdditionFiles, workingPath);
}

bool QZPatchFlow::createTempFolder(const std::wstring& tempPath) {
  // No hidden attribute: the folder is left as it is on this platform.
  if (QZPatcherUtil::createPathRecursively(tempPath.c_str())) return true;
  return reportFailure(ePatcherUiText_CreateFolderFailed, eFailureSite_CreateFolder, tempPath,
                       qz::formatStringW(L"failed to create temp-path: %s", tempPath.c_str()));
}

bool QZPatchFlow::runPatchPasses(const wchar_t* workingPath) {
  writeLog(__LINE__, ePatchLog_Info, L"do patch");
  _repeat = true;
  _removeTemp = true;
  if (!processPatch(workingPath)) return false;
  if (!_repeat) return true;
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] *** repeat / Check again");
  // Only the first pass decides whether "patch_temp" stays (it stays when there was nothing to
  // do); the check pass that follows applied patches finds the client current by design.
  const bool removeTemp = _removeTemp;
  if (!processPatch(workingPath)) return false;
  _repeat = true;
  _removeTemp = removeTemp;
  return true;
}

bool QZPatchFlow::verifyPacksAfterPatching(const wchar_t* workingPath) {
  writeLog(__LINE__, ePatchLog_Info, L"verifying data");
  const std::wstring meta = underWorkingPath(workingPath, kClientMetaFileNameW);
  if (QZPatcherUtil::buildFileListToUpdate(meta.c_str(), nullptr, false, checkVerifyMetaProgressCallback)) return true;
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
  return repair && doCleanup(workingPath);
}

bool QZPatchFlow::processPatch(const wchar_t* workingPath) {
  PatchPass pass;
  pass.workingPath = workingPath ? workingPath : L"";
  pass.metaFile = underWorkingPath(pass.workingPath, kClientMetaFileNameW);
  if (!checkNoRepairPending(pass) || !fetchServerVersion(pass) || !chooseTargetVersion(pass) ||
      !readClientVersion(pass)) {
    return false;
  }
  if (const auto end = offerRepair(pass)) return *end;
  if (const auto end = compareVersions(pass)) return *end;
  if (const auto end = listPatches(pass)) return *end;
  if (!collectPatchSizes(pass) || !downloadPatchFiles(pass) || !verifyPatchFiles(pass)) return false;
  return applyPatchFiles(pass);
}

bool QZPatchFlow::checkNoRepairPending(const PatchPass& pass) {
  if (!QZPatcherUtil::isCleanupFlagInMeta(pass.metaFile.c_str())) return true;
  writeLog(__LINE__, ePatchLog_Error, L"failed to processPatch Metafile is Cleanup");
  postStatus(getPatcherUiString(ePatcherUiText_RepairPending).c_str(), 0, 0);
  return false;
}

bool QZPatchFlow::fetchServerVersion(PatchPass& pass) {
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Downloading ssvi");
  if (!postStatus(getPatcherUiString(ePatcherUiText_CheckingVersion).c_str(), 1, 0)) return false;
  const std::wstring ssviFile = underWorkingPath(pass.workingPath, kServerSideVersionFileNameW);
  QZCurlFileDownloader::getInstance()->resetSession();
  if (!QZPatcherUtil::downloadFileFromPatchServer(L"", kTransferVersionFileNameW, ssviFile.c_str(), true)) {
    removeFile(ssviFile);
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_VersionDownloadFailed, eFailureSite_DownloadServerVersion, ssviFile);
  }
  if (!QZPatcherUtil::parseServerSideVersionInfo(ssviFile.c_str(), pass.serverVersion)) {
    removeFile(ssviFile);
    return reportFailure(ePatcherUiText_VersionDamaged, eFailureSite_ParseServerVersion, ssviFile);
  }
  removeFile(ssviFile);
  writeLog(__LINE__, ePatchLog_Info, L"latest version: %d", pass.serverVersion[0]);
  return true;
}

bool QZPatchFlow::chooseTargetVersion(PatchPass& pass) {
  pass.target = pass.serverVersion[0];
  const int qaTarget = LauncherConfig::getInstance()->getQaValue(L"downloadVersionControl");
  if (qaTarget <= 0) return true;
  if (pass.serverVersion[0] < qaTarget) {
    writeLog(__LINE__, ePatchLog_Error, L"downloadVersion Over Setting Error : %d", qaTarget);
    const QZPatcherMessage empty;
    QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_ApplyBegins, &empty);
    return false;
  }
  pass.target = qaTarget;
  writeLog(__LINE__, ePatchLog_Info, L"downloadVersion setting (QA): %d", qaTarget);
  return true;
}

bool QZPatchFlow::readClientVersion(PatchPass& pass) {
  if (!QZPatcherUtil::loadOrCreateClientSideVersionInfo(pass.workingPath, pass.csviFile, &pass.client)) return false;
  writeLog(__LINE__, ePatchLog_Info, L"client version: %d", static_cast<int>(pass.client));
  QZPatcherMessage message;
  message.status = qz::formatStringW(L"client version : %d", static_cast<int>(pass.client)).substr(0, 128);
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_ClientVersion, &message);
  return true;
}

std::optional<bool> QZPatchFlow::offerRepair(const PatchPass& pass) {
  LauncherConfig* config = LauncherConfig::getInstance();
  // The offer is made once: never again inside the repair's own patch run, and never in silent
  // mode, where nobody can answer.
  if (_repairDepth != 0 || !config->isCountry(L"NA") || config->isService(L"BETA") ||
      pass.client > kRepairOfferMaxVersion || config->isSilentMode()) {
    return std::nullopt;
  }
  platform::PromptRequest request;
  request.buttons = platform::PromptButtons::YesNo;
  request.icon = platform::PromptIcon::Question;
  request.caption = L"patcher";
  request.text = getPatcherUiString(ePatcherUiText_RepairBeforePatch);
  request.defaultAnswer = platform::PromptAnswer::No;
  if (platform::showPrompt(request) != platform::PromptAnswer::Yes) return std::nullopt;
  writeLog(__LINE__, ePatchLog_Info, L"User CleanUP!");
  return repairInsteadOfPatching();
}

bool QZPatchFlow::repairInsteadOfPatching() {
  const bool repaired = doCleanup(L"");
  _repeat = false;
  return repaired;
}

std::optional<bool> QZPatchFlow::compareVersions(const PatchPass& pass) {
  const auto client = static_cast<std::int64_t>(pass.client);
  if (pass.target < client) {
    removeFile(pass.csviFile);
    return reportFailure(ePatcherUiText_ClientNewerThanServer, eFailureSite_ClientNewerThanServer, pass.csviFile,
                         qz::formatStringW(L"invalid client version: %d", static_cast<int>(pass.client)));
  }
  if (pass.target > client) return std::nullopt;
  _repeat = false;
  _removeTemp = false;
  removeFile(pass.csviFile);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Up-to-date / All patch versions updated(%d).",
           static_cast<int>(pass.client));
  return postStatus(getPatcherUiString(ePatcherUiText_UpToDate).c_str(), 0, 0);
}

std::optional<bool> QZPatchFlow::listPatches(PatchPass& pass) {
  // The list runs up to the target (the QA override when one is set), not past it.
  const std::int32_t bounds[2] = {static_cast<std::int32_t>(pass.target), pass.serverVersion[1]};
  makePatchVersionList(bounds, pass.client, pass.versions);
  if (pass.versions.size() == 1 && pass.versions[0] == L"full") return repairInsteadOfPatching();
  return std::nullopt;
}

bool QZPatchFlow::collectPatchSizes(PatchPass& pass) {
  double totalSize = 0;
  if (!QZPatcherUtil::collectPatchFiles(kServerSidePatchDataFolderNameW, pass.versions, totalSize, pass.sizes) ||
      pass.sizes.size() != pass.versions.size()) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;  // cancelled during a size request
    postStatus(getPatcherUiString(ePatcherUiText_PackListFailed).c_str(), 0, 0);
    return false;
  }
  // Unknown sizes (-1) are left out of the total shown.
  for (double size : pass.sizes) pass.total += knownBytes(size);
  return true;
}

bool QZPatchFlow::downloadPatchFiles(PatchPass& pass) {
  QZPatcherMessage totalMessage;
  totalMessage.bytesTotal = pass.total;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TotalSize, &totalMessage);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Download Patch Files...");
  event(eTelemetry_DownloadPatchFile);
  QZCurlFileDownloader::getInstance()->setProgressCallback(onDownloadProgress);
  if (!pass.versions.empty()) {
    QZPatcherMessage percent;
    percent.subPercent = 1;
    if (!postMessageAndCheckCancel(ePatcherMessage_Percent, &percent)) return false;
  }
  // Messages 5 and 8 both set the file fields of the window's record, so both carry all of them.
  QZPatcherMessage record;
  record.count = static_cast<std::int32_t>(pass.versions.size());
  record.bytesTotal = pass.total;
  record.startTick = platform::getTickCount();
  const std::wstring localFolder = underWorkingPath(pass.workingPath, kServerSidePatchTempFolderNameW) + L"/";
  for (size_t i = 0; i < pass.versions.size(); ++i) {
    pass.localFiles.push_back(localFolder + pass.versions[i] + kPatchFileExtensionW);
    if (!downloadPatchFile(pass, i, record)) return false;
  }
  return true;
}

bool QZPatchFlow::downloadPatchFile(const PatchPass& pass, size_t i, QZPatcherMessage& record) {
  const std::wstring fileName = pass.versions[i] + kPatchFileExtensionW;
  const std::wstring& localFile = pass.localFiles[i];
  if (pathExists(localFile)) {
    // A shorter file is an interrupted download and is continued; any other size is wrong and is
    // fetched anew.
    const double have = localFileSize(localFile);
    if (!(pass.sizes[i] > 0 && have >= 0 && have < pass.sizes[i])) checkPatchFileSize(localFile.c_str(), pass.sizes[i]);
  }
  if (const std::string shortfall = QZCurlFileDownloader::diskSpaceShortfall(platform::wideToUtf8(localFile), true,
                                                                            announcedSize(pass.sizes[i]));
      !shortfall.empty()) {
    // Checked here as well as in the downloader, as the install and the repair do, so that the run
    // ends with the disk-space text rather than a failed download.
    const std::wstring why = platform::utf8ToWide(shortfall);
    QZPatcherUtil::noteFailureCause(why);
    return reportFailure(ePatcherUiText_DiskFull, eFailureSite_PatchDiskSpace, localFile, why);
  }
  record.index = static_cast<std::int32_t>(i + 1);
  record.detail = fileName;
  if (!postMessageAndCheckCancel(ePatcherMessage_FileBegin, &record)) return false;
  if (!QZPatcherUtil::downloadFileFromPatchServer(kServerSidePatchDataFolderNameW, fileName.c_str(), localFile.c_str(),
                                                  false, announcedSize(pass.sizes[i]))) {
    if (QZPatcherUtil::_g_patchHalted != 0) return false;
    return reportFailure(ePatcherUiText_PatchDownloadFailed, eFailureSite_DownloadPatchFile, localFile);
  }
  // A download whose size was announced only succeeds with that size: the bytes counted exist.
  record.bytesDone += knownBytes(pass.sizes[i]);
  if (!postMessageAndCheckCancel(ePatcherMessage_FileProgress, &record)) return false;
  QZPatcherMessage percent;
  percent.subPercent = percentOf(record.bytesDone, pass.total);
  return postMessageAndCheckCancel(ePatcherMessage_Percent, &percent);
}

bool QZPatchFlow::verifyPatchFiles(const PatchPass& pass) {
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Verifying downloaded patch file...");
  for (size_t i = 0; i < pass.localFiles.size(); ++i) {
    // A file of the wrong size is deleted by the check; applying it (or its absence) could only
    // fail, so the run stops here with the download text and the next run fetches it again.
    if (checkPatchFileSize(pass.localFiles[i].c_str(), pass.sizes[i])) continue;
    const std::string base = LauncherConfig::getInstance()->getConfigValueA("PATCH_URL", "");
    writeLog(__LINE__, ePatchLog_Error, L"failed download patch file - %S%s%s",
             platform::redactUrlCredentials(base).c_str(), kServerSidePatchDataFolderNameW, pass.versions[i].c_str());
    return reportFailure(ePatcherUiText_PatchDownloadFailed, eFailureSite_PatchFileSize, pass.localFiles[i]);
  }
  return true;
}

bool QZPatchFlow::applyPatchFiles(PatchPass& pass) {
  if (!beginSteps(3, 100, static_cast<std::uint32_t>(pass.localFiles.size()))) return false;
  const QZPatcherMessage empty;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_ApplyBegins, &empty);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Apply patch");
  pass.csvi = pass.client;
  for (size_t i = 0; i < pass.localFiles.size(); ++i) {
    if (const auto end = applyPatchFile(pass, i)) return *end;
  }
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TimerStop, nullptr);
  removeFile(pass.csviFile);
  if (static_cast<std::int64_t>(pass.csvi) == pass.target) {
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Process done(patch completed)");
    if (!postStatus(getPatcherUiString(ePatcherUiText_PatchComplete).c_str(), 100, 0)) return false;
    event(eTelemetry_DownloadPatchFileComplete);
    return true;
  }
  return reportFailure(ePatcherUiText_VersionMismatch, eFailureSite_VersionMismatch, pass.csviFile,
                       qz::formatStringW(L"client version %d is not the target %d", static_cast<int>(pass.csvi),
                                         static_cast<int>(pass.target)));
}

std::optional<bool> QZPatchFlow::applyPatchFile(PatchPass& pass, size_t i) {
  const std::wstring& file = pass.localFiles[i];
  if (folderAlreadyAt(pass, i)) {
    // Applying it again could only fail ("other contents"): the version is recorded instead.
    writeLog(__LINE__, ePatchLog_Warn, L"[FLOW] the folder is already at version %s: %s is not applied again",
             pass.versions[i].c_str(), file.c_str());
    removeFile(file);
    return recordAppliedVersion(pass, i);
  }
  if (!markApplyStart(pass, i)) return false;
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Applying - %s", file.c_str());
  QZDownloadPhaseGuard guard = QZDownloadPhaseGuard::forApply();
  writeLog(__LINE__, ePatchLog_Error, L"[%s] applyPatch start : [%d] %s", L"PATCHER", static_cast<int>(i + 1),
           file.c_str());
  std::int32_t errCode = 0;
  bool applied = QZPatcherUtil::applyPatch(file.c_str(), pass.workingPath, errCode);
  // A file that could not be written (a full disk) is no fault of the patch file: fetching it again
  // cannot help.
  if (!applied && QZPatcherUtil::_g_patchHalted == 0 && !QZPatcherUtil::getAutoCleanupChoice() &&
      errCode != EXP_ERROR_WRITE) {
    if (!refetchPatchFile(pass, i, errCode)) return false;
    errCode = 0;
    applied = QZPatcherUtil::applyPatch(file.c_str(), pass.workingPath, errCode);
  }
  if (!applied) return patchFileNotApplied(file, errCode, guard);
  QZPatcherUtil::clearFailureCause();  // a failure mended by fetching the file again is no cause now

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Patched  - %s", file.c_str());
  removeFile(file);
  if (const auto end = checkAppliedVersion(pass, i)) return *end;
  return recordAppliedVersion(pass, i);
}

namespace {

// The version of the package metadata on the disk; nothing when it cannot be read.
std::optional<std::int64_t> metadataVersion(const std::wstring& metaFile) {
  MetaDataPackageDescSet meta;
  if (!QZPatcherUtil::readPackageMetaData(metaFile.c_str(), meta)) return std::nullopt;
  return static_cast<std::int64_t>(meta._versionInfo._version);
}

// The version a patch of the list brings the folder to.
std::optional<std::int64_t> patchVersion(const std::wstring& entry) {
  const std::optional<std::int32_t> version = QZPatcherUtil::parseVersionNumber(platform::wideToUtf8(entry).c_str());
  if (!version) return std::nullopt;
  return *version;
}

}  // namespace

bool QZPatchFlow::folderAlreadyAt(const PatchPass& pass, size_t i) {
  // Only for the case it is made for: a run stopped between a patch's commit and its version
  // record, so that the folder already has the first patch of this pass. After an apply of this
  // pass the metadata names exactly the version applied (checkAppliedVersion), and a number that
  // no apply produced is never taken as a patch done.
  if (i != 0) return false;
  const std::optional<std::int64_t> meta = metadataVersion(pass.metaFile);
  const std::optional<std::int64_t> version = patchVersion(pass.versions[i]);
  return meta && version && *meta == *version;
}

std::optional<bool> QZPatchFlow::checkAppliedVersion(const PatchPass& pass, size_t i) {
  const std::optional<std::int64_t> meta = metadataVersion(pass.metaFile);
  const std::optional<std::int64_t> version = patchVersion(pass.versions[i]);
  if (meta && version && *meta == *version) return std::nullopt;
  // The patch brought files whose metadata names another version (a patch built wrongly): what
  // the folder holds now is no version the run can name, and the next version's patch must not be
  // taken as done or applied over it. The next run repairs the folder. The apply marker stays: should
  // the flag not reach the disk, the next start still finds a folder no apply explains.
  const std::wstring metaText = meta ? std::to_wstring(*meta) : std::wstring(L"unreadable");
  const std::wstring why =
      qz::formatStringW(L"%s was applied, but the package metadata now names version %s instead of %s: the game "
                        L"folder needs a repair",
                        pass.localFiles[i].c_str(), metaText.c_str(), pass.versions[i].c_str());
  return failNeedingRepair(pass.workingPath, ePatcherUiText_VersionMismatch, eFailureSite_AppliedVersion,
                           pass.localFiles[i], why);
}

bool QZPatchFlow::markApplyStart(const PatchPass& pass, size_t i) {
  const std::optional<std::int64_t> version = patchVersion(pass.versions[i]);
  const std::wstring marker = underWorkingPath(pass.workingPath, QZPatcherUtil::kApplyMarkerFileNameW);
  if (version && QZPatcherUtil::writeApplyMarker(pass.workingPath, {static_cast<std::int32_t>(*version),
                                                                    static_cast<std::int32_t>(pass.csvi)})) {
    return true;
  }
  // Without the marker a run stopped after the commit could not be told from a patch that brought
  // the metadata of another version: nothing is applied.
  const std::wstring why = qz::formatStringW(L"cannot record the apply of %s in %s", pass.localFiles[i].c_str(),
                                             marker.c_str());
  QZPatcherUtil::noteFailureCause(why);
  return reportFailure(ePatcherUiText_ClientVersionWriteFailed, eFailureSite_WriteApplyMarker, marker, why);
}

bool QZPatchFlow::checkInterruptedApply(const wchar_t* workingPath) {
  // No marker: no apply was under way (or the folder comes from a launcher that wrote none).
  if (!QZPatcherUtil::applyMarkerPresent(workingPath)) return true;
  const std::optional<QZPatcherUtil::ApplyMarker> marker = QZPatcherUtil::readApplyMarker(workingPath);
  const std::optional<std::int64_t> meta = metadataVersion(underWorkingPath(workingPath, kClientMetaFileNameW));
  if (marker && meta && (*meta == marker->to || *meta == marker->from)) {
    // The apply committed and its record was not written (the version is then taken from the
    // metadata, as ever), or it never committed: the folder is at one version of the list.
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] an apply of version %d was interrupted; the folder is at version %d",
             static_cast<int>(marker->to), static_cast<int>(*meta));
    QZPatcherUtil::removeApplyMarker(workingPath);
    return true;
  }
  const std::wstring metaText = meta ? std::to_wstring(*meta) : std::wstring(L"unreadable");
  const std::wstring markerText =
      marker ? qz::formatStringW(L"an apply of version %d (from %d)", static_cast<int>(marker->to),
                                 static_cast<int>(marker->from))
             : std::wstring(L"an apply (its marker unreadable)");
  const std::wstring why = qz::formatStringW(
      L"the game folder needs a repair: %s was interrupted, and the package metadata names version %s",
      markerText.c_str(), metaText.c_str());
  // The marker stays until a repair has made the folder whole, so that a flag lost to a power
  // failure is set again by the next start.
  return failNeedingRepair(workingPath, ePatcherUiText_RepairPending, eFailureSite_InterruptedApply,
                           underWorkingPath(workingPath, QZPatcherUtil::kApplyMarkerFileNameW), why);
}

bool QZPatchFlow::failNeedingRepair(const wchar_t* workingPath, int uiText, EFailureSite site,
                                    const std::wstring& context, const std::wstring& why) {
  QZPatcherUtil::noteFailureCause(why);
  QZPatcherUtil::setRepairFlag(workingPath);
  removeFile(underWorkingPath(workingPath, kClientSideVersionFileNameW));
  return reportFailure(uiText, site, context, why);
}

std::optional<bool> QZPatchFlow::recordAppliedVersion(PatchPass& pass, size_t i) {
  const std::wstring& file = pass.localFiles[i];
  if (!QZPatcherUtil::createClientSideVersionInfo(pass.metaFile.c_str(), pass.csviFile.c_str(), &pass.csvi)) {
    return reportFailure(ePatcherUiText_ClientVersionWriteFailed, eFailureSite_WriteClientVersion, pass.csviFile);
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] csvi updated: %d", static_cast<int>(pass.csvi));
  // The version is recorded: the window the marker covers is over. (Should its removal fail, the
  // marker names the recorded version, which the next start lets pass.)
  if (!QZPatcherUtil::removeApplyMarker(pass.workingPath)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[FLOW] cannot remove the apply marker %s%s", pass.workingPath,
             QZPatcherUtil::kApplyMarkerFileNameW);
  }
  // A cancel that arrived during an apply which cannot stop midway is honoured now that the apply
  // is complete and recorded.
  if (QZPatcherUtil::_g_patchHalted == 1) {
    return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_PatchHalted, file, L"patch progress halted.");
  }
  if (!nextStep()) return false;
  return std::nullopt;
}

bool QZPatchFlow::refetchPatchFile(const PatchPass& pass, size_t i, std::int32_t errCode) {
  const std::wstring& file = pass.localFiles[i];
  // The file may be damaged (a kept or resumed file whose bytes are wrong though its size is
  // right): it is fetched once more from zero, never resumed, before the run gives up.
  writeLog(__LINE__, ePatchLog_Error, L"[%s] applyPatch() : %d, fetching the patch file again: %s", L"PATCHER",
           errCode, file.c_str());
  removeFile(file);
  if (QZPatcherUtil::downloadFileFromPatchServer(kServerSidePatchDataFolderNameW,
                                                 (pass.versions[i] + kPatchFileExtensionW).c_str(), file.c_str(),
                                                 true, announcedSize(pass.sizes[i])) &&
      checkPatchFileSize(file.c_str(), pass.sizes[i])) {
    return true;
  }
  if (QZPatcherUtil::_g_patchHalted != 0) return false;
  removeFile(file);
  return reportFailure(ePatcherUiText_PatchDownloadFailed, eFailureSite_RefetchPatchFile, file);
}

bool QZPatchFlow::patchFileNotApplied(const std::wstring& file, std::int32_t errCode, QZDownloadPhaseGuard& guard) {
  if (errCode != 0) writeLog(__LINE__, ePatchLog_Error, L"[%s] applyPatch() : %d", L"PATCHER", errCode);
  // A patch file that does not apply is never kept for the next run (a cancelled apply's file is:
  // it is sound, and the next run applies it).
  if (QZPatcherUtil::_g_patchHalted == 0) removeFile(file);
  if (QZPatcherUtil::getAutoCleanupChoice()) {
    writeLog(__LINE__, ePatchLog_Info, L"apply patch Error Yes Auto docleanup");
    guard.close();
    return repairInsteadOfPatching();
  }
  writeLog(__LINE__, ePatchLog_Info, L"apply patch Error No Auto docleanup");
  if (QZPatcherUtil::_g_patchHalted == 1) {
    return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_PatchHalted, file, L"patch progress halted.");
  }
  return reportFailure(ePatcherUiText_PatchApplyFailed, failureSiteText(eFailureSite_ApplyPatch, errCode), file,
                       qz::formatStringW(L"failed to apply the patch!(%d)", errCode));
}
