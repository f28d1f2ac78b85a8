#include "QZPatcherLib/QZPatcherUtilVersion.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Platform/AtomicFileWriter.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/MetaDataPackageDesc.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"

namespace {

using QZPatcherUtil::writeFileLog;

// Longest line the number rule reads, terminator excluded.
constexpr size_t kMaxVersionLine = 1023;
// Longest full path getFullPath answers, terminator excluded.
constexpr size_t kMaxFullPath = 259;

struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opened for reading only, never through a link and without blocking: anything but a regular file
// fails as an unreadable one (Platform/NoFollowFile.h).
FilePtr openFile(const wchar_t* name) {
  if (!name) return nullptr;
  return FilePtr(platform::openStreamForReading(platform::wideToUtf8(name)));
}

// One line of at most kMaxVersionLine characters (as fgets with a 1024-byte buffer reads it).
bool readLine(std::FILE* fp, char (&line)[kMaxVersionLine + 1]) {
  return std::fgets(line, sizeof(line), fp) != nullptr;
}

}  // namespace

std::wstring getFullPath(const wchar_t* fileName) {
  if (!fileName) return std::wstring();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::wideToUtf8(fileName), ec);
  if (ec) return std::wstring();
  std::wstring full = platform::utf8ToWide(absolute.lexically_normal().string());
  // "dir/." names the folder itself, written without a trailing separator.
  while (full.size() > 1 && full.back() == L'/') full.pop_back();
  if (full.size() > kMaxFullPath) return std::wstring();
  return full;
}

namespace QZPatcherUtil {

std::optional<std::int32_t> parseVersionNumber(const char* line) {
  if (!line) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Converted in 64 bits and range-checked explicitly: "3000000000" must not pass as a version.
  const long long value = std::strtoll(line, &end, 10);
  if (end == line || errno == ERANGE) return std::nullopt;
  if (value <= INT32_MIN || value >= INT32_MAX || value == 0) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool parseClientSideVersionInfo(const wchar_t* csviFileName, std::uint32_t* version) {
  const wchar_t* name = csviFileName ? csviFileName : L"(null)";
  FilePtr fp = openFile(csviFileName);
  if (!fp) {
    writeFileLog(ePatchLog_Error, L"failed to open csvi: %s", name);
    return false;
  }
  char line[kMaxVersionLine + 1];
  if (!readLine(fp.get(), line)) {
    writeFileLog(ePatchLog_Error, L"failed to read csvi: %s", name);
    return false;
  }
  const std::optional<std::int32_t> value = parseVersionNumber(line);
  if (!value) {
    writeFileLog(ePatchLog_Error, L"failed to parse csvi: %s", name);
    return false;
  }
  if (version) *version = static_cast<std::uint32_t>(*value);
  return true;
}

bool parseServerSideVersionInfo(const wchar_t* ssviFileName, std::int32_t ssvi[2]) {
  const wchar_t* name = ssviFileName ? ssviFileName : L"(null)";
  FilePtr fp = openFile(ssviFileName);
  if (!fp) {
    writeFileLog(ePatchLog_Error, L"failed to open ssvi: %s", name);
    return false;
  }
  std::int32_t values[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    char line[kMaxVersionLine + 1];
    if (!readLine(fp.get(), line)) {
      writeFileLog(ePatchLog_Error, L"failed to read ssvi(%d): %s", i, name);
      return false;
    }
    const std::optional<std::int32_t> value = parseVersionNumber(line);
    if (!value) {
      writeFileLog(ePatchLog_Error, L"failed to parse ssvi(%d): %s", i, name);
      return false;
    }
    values[i] = *value;
  }
  if (ssvi) {
    ssvi[0] = values[0];
    ssvi[1] = values[1];
  }
  return true;
}

bool getVersion(const wchar_t* versionFileName, std::int32_t* version) {
  FilePtr fp = openFile(versionFileName);
  if (!fp) return false;
  char line[kMaxVersionLine + 1];
  if (!readLine(fp.get(), line)) return false;
  const std::optional<std::int32_t> value = parseVersionNumber(line);
  if (!value) return false;
  if (version) *version = *value;
  return true;
}

bool writeVersionFileAtomically(const wchar_t* path, const std::string& bytes, bool flushToDisk) {
  if (!path || !*path) return false;
  const std::string target = platform::wideToUtf8(path);
  const int error = platform::writeFileAtomically(target, bytes, flushToDisk);
  if (error == 0) return true;
  writeFileLog(ePatchLog_Error, L"failed to replace file: %S, (%d)", target.c_str(), error);
  return false;
}

bool readInstallVersionFile(const wchar_t* fileName, std::wstring& out) {
  FilePtr fp = openFile(fileName);
  if (!fp) return false;
  // One white-space-free token (what "%127s" reads), refused when empty or longer than 127.
  std::string token;
  int c = 0;
  while ((c = std::fgetc(fp.get())) != EOF && std::isspace(static_cast<unsigned char>(c))) {
  }
  while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
    if (token.size() == kMaxInstallVersionLength) {
      writeFileLog(ePatchLog_Error, L"install version name too long: %s", fileName);
      return false;
    }
    token.push_back(static_cast<char>(c));
    c = std::fgetc(fp.get());
  }
  if (token.empty()) {
    writeFileLog(ePatchLog_Error, L"empty install version file: %s", fileName);
    return false;
  }
  if (!isValidInstallVersionName(token)) {
    writeFileLog(ePatchLog_Error, L"invalid install version name: %s", fileName);
    return false;
  }
  out = platform::utf8ToWide(token);
  return true;
}

bool isValidInstallVersionName(const std::string& name) {
  if (name.empty() || name.size() > kMaxInstallVersionLength || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-' || c == '+';
    if (!allowed) return false;
  }
  return true;
}

namespace {

// createClientSideVersionInfo; flushToDisk false leaves the new csvi to the system's write-back.
bool writeClientSideVersionInfo(const wchar_t* metaFileName, const wchar_t* csviFileName, std::uint32_t* version,
                                bool flushToDisk) {
  MetaDataPackageDescSet meta;
  if (!readPackageMetaData(metaFileName, meta)) return false;
  const wchar_t* name = csviFileName ? csviFileName : L"(null)";
  char text[64];
  std::snprintf(text, sizeof(text), "%d", static_cast<std::int32_t>(meta._versionInfo._version));
  if (!writeVersionFileAtomically(csviFileName, text, flushToDisk)) {
    writeFileLog(ePatchLog_Error, L"failed to create csvi: %s", name);
    return false;
  }
  if (version) *version = meta._versionInfo._version;
  return true;
}

}  // namespace

bool createClientSideVersionInfo(const wchar_t* metaFileName, const wchar_t* csviFileName, std::uint32_t* version) {
  return writeClientSideVersionInfo(metaFileName, csviFileName, version, true);
}

bool loadOrCreateClientSideVersionInfo(const wchar_t* workingPath, std::wstring& csviPath, std::uint32_t* version) {
  const std::wstring base = workingPath ? workingPath : L"";
  const std::wstring metaPath = base + kClientMetaFileNameW;
  csviPath = base + kClientSideVersionFileNameW;
  std::error_code ec;
  if (std::filesystem::exists(platform::wideToUtf8(csviPath), ec)) {
    writeFileLog(ePatchLog_Info, L"parsing existing csvi");
    std::uint32_t recorded = 0;
    if (parseClientSideVersionInfo(csviPath.c_str(), &recorded)) {
      // csvi only repeats the version word of the metadata, which every commit replaces together
      // with the files: when the two disagree (a run stopped between a commit and its record, or a
      // folder from an older launcher), the folder's own version is taken and the record rebuilt.
      MetaDataPackageDescSet meta;
      if (!readPackageMetaData(metaPath.c_str(), meta) || meta._versionInfo._version == recorded) {
        if (version) *version = recorded;
        return true;
      }
      writeFileLog(ePatchLog_Warn, L"csvi (%d) disagrees with the package metadata (%d): the folder's version is taken",
                   static_cast<int>(recorded), static_cast<int>(meta._versionInfo._version));
    }
  }
  writeFileLog(ePatchLog_Info, L"creating csvi");
  // Built from the metadata as it is on the disk now: should a power loss take the new file, the
  // next run builds it again from the same metadata. So it need not reach the disk before the run
  // goes on (a run on a current game builds it and removes it again); every later csvi (after an
  // apply) is flushed.
  if (writeClientSideVersionInfo(metaPath.c_str(), csviPath.c_str(), version, false)) return true;
  // A csvi that cannot be built is removed so that the next run starts clean.
  if (std::filesystem::exists(platform::wideToUtf8(csviPath), ec)) removeFileWithRetry(csviPath.c_str());
  postStatus(getPatcherUiString(ePatcherUiText_ClientVersionFailed).c_str(), 0, 0);
  return false;
}

namespace {

// Where a downloaded install version waits until its name has passed the build-name rules.
constexpr wchar_t kInstallVersionDownloadFileNameW[] = L"install_version.download";

bool readInstallClientVersion(bool download, std::wstring& out) {
  std::error_code ec;
  if (!download && std::filesystem::exists(platform::wideToUtf8(kInstallVersionFileNameW), ec)) {
    if (readInstallVersionFile(kInstallVersionFileNameW, out)) return true;
    writeFileLog(ePatchLog_Error, L"fetching the install version again");  // a stored name that fails the rules
  }
  const std::string pending = platform::wideToUtf8(kInstallVersionDownloadFileNameW);
  if (!downloadAndReplaceFile(kServerInstallVersionFileNameW, kInstallVersionDownloadFileNameW)) {
    writeFileLog(ePatchLog_Error, L"failed to download InstallClientVersion file");
    platform::removeFileEntry(pending);
    return false;
  }
  std::wstring name;
  if (!readInstallVersionFile(kInstallVersionDownloadFileNameW, name) ||
      !renameFile(kInstallVersionDownloadFileNameW, kInstallVersionFileNameW)) {
    platform::removeFileEntry(pending);
    return false;
  }
  out = name;
  return true;
}

}  // namespace

bool getInstallClientVersion(std::wstring& out) { return readInstallClientVersion(false, out); }
bool getNewInstallClientVersion(std::wstring& out) { return readInstallClientVersion(true, out); }

bool checkClientInstalled() {
  std::error_code ec;
  if (!std::filesystem::is_directory(platform::wideToUtf8(kClientPackageFolderNameW), ec)) {
    writeFileLog(ePatchLog_Info, L"GetFileAttributes(kClientPackageFolderNameW)");
    return false;
  }
  if (!openFile(kClientMetaFileNameW)) {
    writeFileLog(ePatchLog_Info, L"Can not found meta file");
    return false;
  }
  if (std::filesystem::exists(platform::wideToUtf8(kInstallVersionFileNameW), ec)) {
    writeFileLog(ePatchLog_Info, L"Can not found install version file");
    return false;
  }
  return true;
}

}  // namespace QZPatcherUtil
