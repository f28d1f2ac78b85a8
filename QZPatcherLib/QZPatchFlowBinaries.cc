// The loose binary files of one install version ("bin_path" lists their folders, "bin_files" the
// files), which the full install and the repair fetch.
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "Foundation/QZHash.h"
#include "Platform/CheckedPath.h"
#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchFlowSupport.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilLists.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"
#include "QZPatcherLib/QZPatcherUtilSizes.h"

namespace fs = std::filesystem;
using qzflow::clientLocation;
using qzflow::announcedSize;
using qzflow::knownBytes;
using qzflow::removeFile;
using qzflow::underWorkingPath;

namespace {

constexpr wchar_t kServerSideBinFolderListFileNameW[] = L"bin_path";
constexpr wchar_t kServerSideBinFilesListFileNameW[] = L"bin_files";

// The files of "bin_files": each line as the server wrote it, as a checked path, and its address.
struct BinFiles {
  std::vector<std::wstring> lines;
  std::vector<platform::CheckedRelativePath> paths;
  std::vector<std::wstring> addresses;
};

// The game folder below which list names are placed: the working path, or the current folder.
fs::path gameBase(const wchar_t* workingPath) {
  return fs::path(platform::wideToUtf8(workingPath ? workingPath : L""));
}

// Downloads "bin_path" and creates each folder it lists below the game folder.
bool makeBinFolders(const std::wstring& version, const fs::path& base, const std::wstring& folderList) {
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->resetSession();
  const std::wstring folderListLocation = clientLocation(version, kServerSideBinFolderListFileNameW);
  if (!QZPatcherUtil::downloadAndReplaceFile(folderListLocation.c_str(), folderList.c_str())) {
    return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_DownloadBinFolderList,
                                      folderList, L"failed to download binary-pack file");
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] start download");
  downloader->setProgressCallback(onDownloadProgress);
  std::vector<std::wstring> folders;
  if (!readNameList(folderList.c_str(), folders)) {
    return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_ReadBinFolderList,
                                      folderList, L"failed to read binary folder list");
  }
  for (const std::wstring& line : folders) {
    // Names from the server become paths only as checked relative paths below the game folder.
    const std::optional<platform::CheckedRelativePath> checked = platform::CheckedRelativePath::parseWide(line);
    if (!checked) {
      return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_BinFolderName, line,
                                        L"refused binary folder name");
    }
    if (!QZPatcherUtil::createFoldersBelow(base.string(), checked->str())) {
      writeLog(__LINE__, ePatchLog_Warn, L"failed to create folder %s", line.c_str());
    }
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] make bin_folder");
  return true;
}

// Downloads and reads "bin_files"; every line must be a checked relative path.
bool readBinFileList(const QZPatchFlow& flow, const std::wstring& version, const std::wstring& fileList,
                     BinFiles& files) {
  QZCurlFileDownloader::getInstance()->resetSession();
  const std::wstring fileListLocation = clientLocation(version, kServerSideBinFilesListFileNameW);
  if (!QZPatcherUtil::downloadAndReplaceFile(fileListLocation.c_str(), fileList.c_str())) {
    return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_DownloadBinFileList, fileList,
                                      L"failed to download binary-pack file");
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] start download file list(%s)", kServerSideBinFilesListFileNameW);
  if (!readNameList(fileList.c_str(), files.lines)) {
    return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_ReadBinFileList, fileList,
                                      L"failed to read binary file list");
  }
  for (const std::wstring& line : files.lines) {
    const std::optional<platform::CheckedRelativePath> checked = platform::CheckedRelativePath::parseWide(line);
    if (!checked) {
      return QZPatchFlow::reportFailure(ePatcherUiText_BinariesDownloadFailed, eFailureSite_BinFileName, line,
                                        L"refused binary file name");
    }
    files.paths.push_back(*checked);
    files.addresses.push_back(flow.makeClientFileUrl(version, line.c_str()));
    writeLog(__LINE__, ePatchLog_Info, L"%s", line.c_str());
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] downloaded file list(%s)", kServerSideBinFilesListFileNameW);
  return true;
}

// A binary that cannot be downloaded: a message box (outside silent mode) instead of a status text.
bool binaryDownloadFailed(const std::wstring& location, const std::wstring& line) {
  writeLog(__LINE__, ePatchLog_Error, L"failed binary download: %s, %s", location.c_str(), line.c_str());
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
                                 eFailureSite_DownloadBinFile, line);
  return false;
}

// Downloads binary k over its local file. `record` carries the file fields of the loop.
bool downloadBinFile(const std::wstring& version, const fs::path& base, const BinFiles& files, size_t k,
                     const FileSizeMap& sizes, QZPatcherMessage& record) {
  const std::wstring location = clientLocation(version, files.lines[k]);
  record.index = static_cast<std::int32_t>(k + 1);
  record.detail = files.lines[k];
  if (!postMessageAndCheckCancel(ePatcherMessage_FileBegin, &record)) return false;
  const fs::path local = files.paths[k].under(base);
  // Its folders are real folders below the game folder: a link among them is replaced.
  const fs::path folders = fs::path(files.paths[k].str()).parent_path();
  if (!folders.empty()) QZPatcherUtil::createFoldersBelow(base.string(), folders.string());
  QZCurlFileDownloader::getInstance()->resetSession();
  const std::wstring localWide = platform::utf8ToWide(local.string());
  // The size its size request announced (-1: none): a body of another size, a cut one without a
  // length above all, is an attempt that failed and never replaces the binary.
  const auto found = sizes.find(qz::computeHashW(files.addresses[k].c_str()));
  const std::int64_t announced = found != sizes.end() ? announcedSize(found->second) : -1;
  // Replaced through a temporary file, so an interrupted download never leaves half a binary;
  // binaries must run in place, so they arrive executable.
  if (!QZPatcherUtil::downloadAndReplaceFile(location.c_str(), localWide.c_str(), true, announced)) {
    return binaryDownloadFailed(location, files.lines[k]);
  }
  if (found != sizes.end()) {
    record.bytesDone += knownBytes(found->second);
    if (!postMessageAndCheckCancel(ePatcherMessage_FileProgress, &record)) return false;
  }
  writeLog(__LINE__, ePatchLog_Info, L"check %s", location.c_str());
  return true;
}

// Asks all sizes at once, then downloads every listed binary.
bool downloadBinFiles(const std::wstring& version, const fs::path& base, const BinFiles& files) {
  FileSizeMap sizes;
  double totalSize = 0;
  QZPatcherUtil::getFileSizesConcurrently(L"", files.addresses, sizes, totalSize);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] size checked(%d, %1.f)", static_cast<int>(files.addresses.size()),
           totalSize);
  if (QZPatcherUtil::_g_patchHalted != 0) return false;  // cancelled during the size requests

  QZPatcherMessage record;
  record.count = static_cast<std::int32_t>(files.paths.size());
  record.bytesTotal = knownBytes(totalSize);
  record.startTick = platform::getTickCount();
  for (size_t k = 0; k < files.paths.size(); ++k) {
    if (!downloadBinFile(version, base, files, k, sizes, record)) return false;
  }
  return true;
}

}  // namespace

bool QZPatchFlow::downloadBin(const wchar_t* workingPath, const wchar_t* installVersion) {
  const std::wstring version = installVersion ? installVersion : L"";
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] downloadBin start");
  QZPatcherUtil::notePatchEvent(eTelemetry_DownloadBinStart);
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] make_download_path");
  const fs::path base = gameBase(workingPath);
  const std::wstring folderList = underWorkingPath(workingPath, kServerSideBinFolderListFileNameW);
  if (!makeBinFolders(version, base, folderList)) return false;
  const std::wstring fileList = underWorkingPath(workingPath, kServerSideBinFilesListFileNameW);
  BinFiles files;
  if (!readBinFileList(*this, version, fileList, files) || !downloadBinFiles(version, base, files)) return false;

  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] download file size check ok");
  QZPatcherUtil::notePatchEvent(eTelemetry_DownloadBinComplete);
  removeFile(fileList);
  removeFile(folderList);
  return true;
}
