// The flow object's questions about the installed client: is it installed, is it current.
#include <filesystem>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"

namespace fs = std::filesystem;

namespace {

void removeIfPresent(const std::wstring& path) {
  std::error_code ec;
  if (fs::exists(fs::path(platform::wideToUtf8(path)), ec)) removeFileWithRetry(path.c_str());
}

}  // namespace

bool QZPatchFlow::isClientInstalled() { return QZPatcherUtil::checkClientInstalled(); }

bool QZPatchFlow::isClientUpToDate() {
  std::error_code ec;
  const std::wstring base = platform::utf8ToWide(fs::current_path(ec).string()) + L"/";
  const std::wstring tempFolder = base + kServerSidePatchTempFolderNameW;
  const std::wstring ssviPath = tempFolder + L"/ssvi";
  // The download needs the folder; a fresh install may not have it yet.
  QZPatcherUtil::createPathRecursively(tempFolder.c_str());
  // Asked on the UI thread, also while a patch run holds the shared downloader: a transfer of its
  // own, bounded by the connect and low-speed limits.
  if (!downloadFileOneTime(L"", L"client_version", ssviPath.c_str(), true)) {
    removeIfPresent(ssviPath);
    postStatus(getPatcherUiString(ePatcherUiText_VersionDownloadFailed).c_str(), 0, 0);
    return false;
  }
  std::int32_t ssvi[2] = {0, 0};
  const bool parsed = QZPatcherUtil::parseServerSideVersionInfo(ssviPath.c_str(), ssvi);
  removeIfPresent(ssviPath);
  if (!parsed) {
    postStatus(getPatcherUiString(ePatcherUiText_VersionDamaged).c_str(), 0, 0);
    return false;
  }
  std::wstring csviPath;
  std::uint32_t clientVersion = 0;
  if (!QZPatcherUtil::loadOrCreateClientSideVersionInfo(base.c_str(), csviPath, &clientVersion)) return false;
  if (static_cast<std::int64_t>(ssvi[0]) != static_cast<std::int64_t>(clientVersion)) return false;
  removeIfPresent(csviPath);
  return true;
}
