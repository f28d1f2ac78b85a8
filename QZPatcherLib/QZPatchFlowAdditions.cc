// The flow object's additional files: the folder "ads" kept in step with the server's list.
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "Foundation/QZHash.h"
#include "Foundation/StringUtil.h"
#include "Platform/CheckedPath.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "Platform/TextFile.h"
#include "Platform/TickClock.h"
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
#include "QZPatcherLib/QZPatcherUtilVersion.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kAdditionFolderW[] = L"ads";
constexpr wchar_t kAdditionVersionFileW[] = L"ads_version";
constexpr wchar_t kAdditionVersionTmpFileW[] = L"ads_version_tmp";
constexpr wchar_t kAdditionListFileW[] = L"ads_files";
constexpr wchar_t kAdditionListTmpFileW[] = L"ads_files_tmp";

bool fileExists(const std::wstring& path) {
  std::error_code ec;
  return fs::exists(fs::path(platform::wideToUtf8(path)), ec);
}

void removeIfPresent(const std::wstring& path) {
  if (fileExists(path)) removeFileWithRetry(path.c_str());
}

// The additional files' failure status: value 0, the site, the file concerned.
bool additionFailure(EFailureSite site, const std::wstring& context) {
  QZPatcherUtil::notePatchStatus(eTelemetry_PatcherError, 0, site, context);
  return false;
}

struct AdditionDownload {
  std::wstring name;
  std::int32_t version = 0;
  std::wstring serverPath;  // makeAdditionFilePath(name, version)
  std::wstring localName;   // the name as a checked relative path, pieces separated by '/'
};

// A listed name becomes "ads/" + name below the working path only when it is a checked relative
// path (it cannot leave "ads/") and long enough to have a server path. Returns the name with '/'
// between its pieces, or nothing.
std::optional<std::wstring> usableAdditionName(const std::wstring& name) {
  if (name.size() < 4) return std::nullopt;
  const auto checked = platform::CheckedRelativePath::parseWide(name);
  if (!checked) return std::nullopt;
  return platform::utf8ToWide(checked->str());
}

// One update of the additional files. Its temporary lists are removed unless the update completed.
class AdditionFilesUpdate {
 public:
  explicit AdditionFilesUpdate(const wchar_t* workingPath)
      : _base(workingPath ? workingPath : L""),
        _versionPath(_base + kAdditionVersionFileW),
        _versionTmpPath(_base + kAdditionVersionTmpFileW),
        _listPath(_base + kAdditionListFileW),
        _listTmpPath(_base + kAdditionListTmpFileW) {}
  ~AdditionFilesUpdate() {
    if (_completed) return;
    removeIfPresent(_versionTmpPath);
    removeIfPresent(_listTmpPath);
  }
  AdditionFilesUpdate(const AdditionFilesUpdate&) = delete;
  AdditionFilesUpdate& operator=(const AdditionFilesUpdate&) = delete;

  const std::wstring& base() const { return _base; }

  // Downloads the server's version and list into the temporary files and reads the list.
  bool fetchLists(std::map<std::wstring, std::int32_t>& serverFiles) {
    QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
    downloader->resetSession();
    if (!QZPatcherUtil::downloadAndReplaceFile(kAdditionVersionFileW, _versionTmpPath.c_str())) {
      writeLog(__LINE__, ePatchLog_Info, L"QZAdditionFiles::failed to downloadAndReplaceFile : %s", kAdditionVersionFileW);
      return additionFailure(eFailureSite_AdditionVersionDownload, _versionTmpPath);
    }
    std::int32_t serverVersion = 0;
    if (!QZPatcherUtil::getVersion(_versionTmpPath.c_str(), &serverVersion)) {
      writeLog(__LINE__, ePatchLog_Info, L"QZAdditionFiles::failed to getVersion : %s", _versionTmpPath.c_str());
      return additionFailure(eFailureSite_AdditionVersionRead, _versionTmpPath);
    }
    // The version numbers are logged only: the lists decide what is fetched.
    std::int32_t localVersion = -1;
    if (!QZPatcherUtil::getVersion(_versionPath.c_str(), &localVersion)) localVersion = -1;
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] AdditionFiles version: local %d / server %d", localVersion, serverVersion);

    downloader->resetSession();
    if (!QZPatcherUtil::downloadAndReplaceFile(kAdditionListFileW, _listTmpPath.c_str())) {
      writeLog(__LINE__, ePatchLog_Info, L"QZAdditionFiles::failed to downloadAndReplaceFile : %s", kAdditionListFileW);
      return additionFailure(eFailureSite_AdditionListDownload, _listTmpPath);
    }
    if (!QZPatcherUtil::parseFileVersionList(_listTmpPath.c_str(), serverFiles)) {
      return additionFailure(eFailureSite_AdditionListParse, _listTmpPath);
    }
    return true;
  }

  // The listed files that are new or have another version than in the local list, in name order.
  // False when a name cannot be used.
  bool planDownloads(const std::map<std::wstring, std::int32_t>& serverFiles, std::vector<AdditionDownload>& out) {
    std::map<std::wstring, std::int32_t> localFiles;
    if (!QZPatcherUtil::parseFileVersionList(_listPath.c_str(), localFiles)) localFiles.clear();
    for (const auto& [name, version] : serverFiles) {
      const auto usable = usableAdditionName(name);
      if (!usable) {
        writeLog(__LINE__, ePatchLog_Error, L"QZAdditionFiles::invalid file name in list : %s", name.c_str());
        return additionFailure(eFailureSite_AdditionName, name);
      }
      const auto local = localFiles.find(name);
      if (local == localFiles.end() || local->second != version) {
        out.push_back({name, version, makeAdditionFilePath(name, version), *usable});
      }
    }
    return true;
  }

  // Fetches every planned file into "ads/". False on a failed download or the user's cancel.
  bool download(const QZPatchFlow& flow, const std::vector<AdditionDownload>& downloads) {
    std::vector<std::wstring> addresses;
    for (const auto& d : downloads) addresses.push_back(flow.makeAdditionFileUrl(d.serverPath.c_str()));
    FileSizeMap sizes;
    double totalSize = 0;
    if (!addresses.empty()) QZPatcherUtil::getFileSizesConcurrently(nullptr, addresses, sizes, totalSize);
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] size checked(%d, %1.f)", static_cast<int>(addresses.size()), totalSize);
    if (QZPatcherUtil::_g_patchHalted == 1) return false;  // cancelled during the size requests

    QZPatcherMessage record;
    record.count = static_cast<std::int32_t>(downloads.size());
    record.bytesTotal = static_cast<std::uint64_t>(totalSize);
    record.startTick = platform::getTickCount();
    QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
    downloader->resetSession();
    downloader->setProgressCallback(onDownloadProgress);
    if (!downloads.empty()) QZPatcherUtil::notePatchEvent(eTelemetry_StartDownloadLocFiles);

    std::uint64_t bytesDone = 0;
    for (size_t i = 0; i < downloads.size(); ++i) {
      const AdditionDownload& d = downloads[i];
      const std::wstring localPath = _base + kAdditionFolderW + L"/" + d.localName;
      std::wstring serverLocation = std::wstring(kAdditionFolderW) + L"/" + d.serverPath;
      qz::replaceChar(serverLocation, L'\\', L'/');
      record.bytesDone = bytesDone;
      record.index = static_cast<std::int32_t>(i + 1);
      record.detail = d.name;
      if (!postMessageAndCheckCancel(ePatcherMessage_FileBegin, &record)) return false;
      // A name with folders gets them below "ads/", as real folders (a link on the way is replaced).
      const fs::path folders = fs::path(platform::wideToUtf8(std::wstring(kAdditionFolderW) + L"/" + d.localName));
      QZPatcherUtil::createFoldersBelow(platform::wideToUtf8(_base), folders.parent_path().string());
      // Its size request's answer, when there was one, tells a body without a length that ended
      // early; a complete answer is taken whatever its size (these sizes only show progress).
      const auto size = sizes.find(qz::computeHashW(addresses[i].c_str()));
      const std::int64_t expected = size != sizes.end() ? qzflow::announcedSize(size->second) : -1;
      if (!QZPatcherUtil::downloadAndReplaceFile(serverLocation.c_str(), localPath.c_str(), false, expected,
                                                 QZSizeCheck::CutOnly)) {
        writeLog(__LINE__, ePatchLog_Info, L"QZAdditionFiles::failed to downloadAndReplaceFile : %s",
                 serverLocation.c_str());
        return additionFailure(eFailureSite_AdditionFileDownload, localPath);
      }
      if (size != sizes.end()) {
        bytesDone += static_cast<std::uint64_t>(size->second);
        record.bytesDone = bytesDone;
        if (!postMessageAndCheckCancel(ePatcherMessage_FileProgress, &record)) return false;
        writeLog(__LINE__, ePatchLog_Info, L"Download Complete AdditionFile :  %s , FileSize : %d", d.name.c_str(),
                 static_cast<int>(size->second));
      }
      QZPatcherMessage done;
      done.detail = d.name;
      done.subPercent = static_cast<std::int32_t>(i * 100 / downloads.size());
      if (!postMessageAndCheckCancel(ePatcherMessage_AdditionFileDone, &done)) return false;
    }
    // A cancel the downloader saw after a transfer had completed still ends the run.
    if (QZPatcherUtil::_g_patchHalted == 1) {
      writeLog(__LINE__, ePatchLog_Info, L"QZAdditionFiles::user cancelled");
      return false;
    }
    writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Download Complete AdditionFiles");
    if (!downloads.empty()) QZPatcherUtil::notePatchEvent(eTelemetry_CompleteDownloadLocFiles);
    return true;
  }

  // The downloaded version and list become the current ones. Each rename replaces its target
  // atomically, so the folder never lacks its version file. A downloaded file that holds the same
  // bytes as the current one is only removed: replacing a file makes the file system write the new
  // one out at once, which on a game that is already current would be the run's slowest step.
  bool commit() {
    if (!sameContent(_versionTmpPath, _versionPath) &&
        !QZPatcherUtil::renameFile(_versionTmpPath.c_str(), _versionPath.c_str())) {
      writeLog(__LINE__, ePatchLog_Info, L"QZAdditionFiles::failed to renameFileXXX : %s", kAdditionVersionTmpFileW);
      return additionFailure(eFailureSite_AdditionVersionCommit, _versionTmpPath);
    }
    if (!sameContent(_listTmpPath, _listPath) && !QZPatcherUtil::renameFile(_listTmpPath.c_str(), _listPath.c_str())) {
      writeLog(__LINE__, ePatchLog_Info, L"QZAdditionFiles::failed to renameFileXXX : %s", kAdditionListFileW);
      return additionFailure(eFailureSite_AdditionListCommit, _listTmpPath);
    }
    _completed = true;
    return true;
  }

 private:
  // True when the downloaded file holds the current file's bytes and was removed (small files only).
  static bool sameContent(const std::wstring& downloaded, const std::wstring& current) {
    constexpr std::uintmax_t kMaxCompared = 1 << 20;
    const fs::path a(platform::wideToUtf8(downloaded)), b(platform::wideToUtf8(current));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(a, ec);
    if (ec || size > kMaxCompared || !fs::is_regular_file(fs::symlink_status(b, ec)) || fs::file_size(b, ec) != size)
      return false;
    std::string bytesA, bytesB;
    if (!platform::readWholeFile(a, bytesA) || !platform::readWholeFile(b, bytesB) || bytesA != bytesB) return false;
    return platform::removeFileEntry(a.string()) == 0;
  }

  const std::wstring _base;
  const std::wstring _versionPath, _versionTmpPath, _listPath, _listTmpPath;
  bool _completed = false;
};

}  // namespace

bool QZPatchFlow::patchAdditionFiles(const wchar_t* workingPath) {
  AdditionFilesUpdate update(workingPath);
  // A cancel seen at any message ends the update (and the patch run with it).
  if (!postMessageAndCheckCancel(ePatcherMessage_AdditionsBegin, nullptr)) return false;
  const std::wstring folder = update.base() + kAdditionFolderW;
  platform::makeFolder(platform::wideToUtf8(folder));  // an existing folder is no error

  std::map<std::wstring, std::int32_t> serverFiles;
  if (!update.fetchLists(serverFiles)) return false;
  std::vector<AdditionDownload> downloads;
  if (!update.planDownloads(serverFiles, downloads)) return false;
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Only Version Check AdditionFiles");
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] Download Start AdditionFiles");
  if (!update.download(*this, downloads)) return false;
  if (!update.commit()) return false;
  return postMessageAndCheckCancel(ePatcherMessage_AdditionsEnd, nullptr);
}
