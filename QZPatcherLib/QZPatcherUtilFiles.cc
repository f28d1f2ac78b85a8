#include "QZPatcherLib/QZPatcherUtilFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Platform/FileTree.h"
#include "Platform/NoFollowFile.h"
#include "Platform/ProcessTable.h"
#include "Platform/TextCodec.h"
#include "Platform/WideFormat.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"

namespace {

constexpr unsigned kKillWaitMs = 5000;
constexpr int kWaitTimeoutCode = 258;  // the code a timed-out wait reports
constexpr int kWaitFailedCode = -1;

using QZPatcherUtil::writeFileLog;

// The path as UTF-8, or false when it is null or too long for the platform (a path is never cut:
// a cut path would name another file).
bool toDiskPath(const wchar_t* path, std::string& out) {
  if (!path) return false;
  out = platform::wideToUtf8(path);
  return out.size() < platform::maxPathBytes();
}

// The shell delete's stand-in: the whole entry, without following links; protected paths are
// refused with EINVAL.
int shellDelete(const std::string& path) {
  if (QZPatcherUtil::isProtectedRemovalPath(path)) return EINVAL;
  return platform::removeTree(path);
}

// One level of createPathRecursively: a missing or non-folder parent fails, and so does a link on
// the way (Platform/NoFollowFile.h); "exists" and other errors are passed over (the final check
// decides).
bool createLevel(const std::string& path) {
  const int error = platform::makeFolder(path);
  return error != ENOENT && error != ENOTDIR && error != ELOOP && error != EXDEV;
}

bool isFolder(const std::string& path) { return platform::entryKind(path) == platform::EntryKind::Folder; }

// A symbolic link where a folder of the engine goes is removed, never followed (anything else there
// is left for the caller's check). True when a link was removed.
bool removeLinkWhereFolderGoes(const std::string& path) {
  if (platform::entryKind(path) != platform::EntryKind::Link) return false;
  if (platform::removeFileEntry(path) != 0) return false;
  const std::wstring wide = platform::utf8ToWide(path);
  writeFileLog(ePatchLog_Warn, L"[PATCHER] removed a link where a folder goes (not followed): %s", wide.c_str());
  return true;
}

}  // namespace

void killProcessByName(const wchar_t* exeName) {
  if (!exeName || !*exeName) return;
  const std::shared_ptr<platform::ProcessTable> table = platform::getProcessTable();
  std::vector<platform::ProcessEntry> processes;
  if (!table->list(processes)) {
    writeFileLog(ePatchLog_Error, L"[PATCHER] failed to snapshot processes");
    return;
  }
  const std::string name = platform::wideToUtf8(exeName);
  const int self = platform::currentProcessId();
  for (const platform::ProcessEntry& process : processes) {
    if (process.imageName != name || process.pid == self) continue;
    writeFileLog(ePatchLog_Info, L"[PATCHER] found process to kill");
    if (!table->canTerminate(process.pid)) {
      writeFileLog(ePatchLog_Info, L"[PATCHER] failed to open process");
      return;
    }
    if (table->terminate(process.pid)) {
      const platform::ProcessWait wait = table->waitForEnd(process.pid, kKillWaitMs);
      if (wait != platform::ProcessWait::Ended) {
        writeFileLog(ePatchLog_Error, L"[PATCHER] failed to kill process: %d",
                     wait == platform::ProcessWait::TimedOut ? kWaitTimeoutCode : kWaitFailedCode);
      }
    }
    return;  // only the first match is ended
  }
}

bool removeFileWithRetry(const wchar_t* path) {
  std::string diskPath;
  if (!toDiskPath(path, diskPath)) {
    writeFileLog(ePatchLog_Error, L"[PATCHER] failed to remove file : %s, (%d)", path ? path : L"(null)", ENAMETOOLONG);
    return false;
  }
  const int shellResult = shellDelete(diskPath);
  if (shellResult == 0) return true;
  writeFileLog(ePatchLog_Error, L"[PATCHER] failed to remove file : %s, (%d)", path, shellResult);
  if (QZPatcherUtil::isProtectedRemovalPath(diskPath)) return false;
  if (platform::removeFileEntry(diskPath) == 0) return true;
  writeFileLog(ePatchLog_Error, L"[PATCHER] failed to retry remove file : %s, (%d)(%d)", path, shellResult, errno);
  return false;
}

bool removePathAndFiles(const wchar_t* path) {
  std::string diskPath;
  const int result = toDiskPath(path, diskPath) ? shellDelete(diskPath) : ENAMETOOLONG;
  if (result == 0) return true;
  writeFileLog(ePatchLog_Error, L"[PATCHER] failed to remove path and files: %d, %s", result, path ? path : L"(null)");
  return false;
}

namespace QZPatcherUtil {

bool isProtectedRemovalPath(const std::string& path) {
  if (path.empty()) return true;
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() || normal == "/" || normal == "." || normal == "..";
}

bool renameFile(const wchar_t* from, const wchar_t* to) {
  std::string fromPath, toPath;
  if (!toDiskPath(from, fromPath) || !toDiskPath(to, toPath)) {
    writeFileLog(ePatchLog_Error, L"[PATCHER] failed to rename file : %s => %s, (%d)", from ? from : L"(null)",
                 to ? to : L"(null)", ENAMETOOLONG);
    return false;
  }
  // rename(2) replaces an existing target atomically: readers see the old file or the new one. Both
  // names are reached from their held folders, never through a link (Platform/NoFollowFile.h).
  const int shellResult = platform::renameEntry(fromPath, toPath);
  if (shellResult == 0) return true;
  writeFileLog(ePatchLog_Error, L"[PATCHER] failed to rename file : %s => %s, (%d)", from, to, shellResult);
  const int error = platform::renameEntry(fromPath, toPath);
  if (error == 0) return true;
  const int renameResult = -1;
  writeFileLog(ePatchLog_Error, L"[PATCHER] failed to retry rename file : %s => %s, (%d)(%d)", from, to, shellResult,
               renameResult);

  std::error_code cwdError;
  const std::wstring currentFolder = platform::utf8ToWide(std::filesystem::current_path(cwdError).string());
  noteFileStatus(eTelemetry_PatcherError, eFailureSite_RenameFile,
                 platform::formatWide(L"failed to rename file[%s] : %s => %s, (%d)(%ld/%d)", currentFolder.c_str(),
                                      from, to, renameResult, static_cast<long>(shellResult), error));
  return false;
}

bool createPathRecursively(const wchar_t* path) {
  std::string diskPath;
  if (!toDiskPath(path, diskPath) || diskPath.empty()) return false;
  for (size_t slash = diskPath.find('/'); slash != std::string::npos; slash = diskPath.find('/', slash + 1)) {
    if (slash == 0) continue;  // the root of an absolute path exists
    if (!createLevel(diskPath.substr(0, slash))) return false;
  }
  removeLinkWhereFolderGoes(diskPath);
  if (!createLevel(diskPath)) return false;
  return isFolder(diskPath);
}

bool createFoldersBelow(const std::string& base, const std::string& relative) {
  std::filesystem::path path = base.empty() ? std::filesystem::path(".") : std::filesystem::path(base);
  for (const auto& piece : std::filesystem::path(relative)) {
    path /= piece;
    const std::string level = path.string();
    removeLinkWhereFolderGoes(level);
    platform::makeFolder(level);
    if (!isFolder(level)) return false;
  }
  return true;
}

}  // namespace QZPatcherUtil
