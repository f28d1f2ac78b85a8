// The patch engine's small version files and their readers and writers, all relative to the
// process's current folder (the game folder) unless a folder is given:
//   "csvi"             the client version as a decimal number, no line end;
//   "patch_temp/ssvi"  the server's latest version (line 1) and the oldest client version that can
//                      still be patched step by step (line 2);
//   "patcher_version"  "%d\n%d": patcher version, launcher version (QZPatcherVersionManager.h);
//   "install_version"  one token: the name of the client build a full install fetches.
// Number rule of csvi, ssvi and getVersion: one line of at most 1023 characters, converted base 10;
// a value outside the int32 range, nothing converted, 0, 2147483647 and -2147483648 are rejected.
// Readers leave their out values unchanged on failure. Writers replace the file atomically (a
// temporary file in the same folder, flushed, renamed over the target).
// Log lines go through QZPatcherUtil::writeFileLog.
// Threads: the patch or cleanup worker thread; checkClientInstalled and getFullPath also the UI
// thread. No shared state of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

constexpr wchar_t kClientSideVersionFileNameW[] = L"csvi";
constexpr wchar_t kServerSidePatchTempFolderNameW[] = L"patch_temp";
constexpr wchar_t kServerSideVersionFileNameW[] = L"patch_temp/ssvi";
constexpr wchar_t kPatcherVersionFileNameW[] = L"patcher_version";
constexpr wchar_t kPatcherVersionTempFileNameW[] = L"patcher_version_tmp";
constexpr wchar_t kInstallVersionFileNameW[] = L"install_version";
// The server file downloaded into "install_version".
constexpr wchar_t kServerInstallVersionFileNameW[] = L"install_client_version";
// Longest install version name kept (longer names are refused, never cut).
constexpr size_t kMaxInstallVersionLength = 127;

// The full path of a name relative to the current folder, lexically normalised ("." and ".."
// resolved, as the platform's full-path call does). Empty for a null name or when the result would
// not fit in 259 characters.
std::wstring getFullPath(const wchar_t* fileName);

namespace QZPatcherUtil {

// The number rule on one text line; nullopt when it is rejected.
std::optional<std::int32_t> parseVersionNumber(const char* line);

// Reads the client version from a csvi file.
bool parseClientSideVersionInfo(const wchar_t* csviFileName, std::uint32_t* version);
// Reads ssvi[0] (latest version) and ssvi[1] (oldest patchable version) from its two lines.
bool parseServerSideVersionInfo(const wchar_t* ssviFileName, std::int32_t ssvi[2]);
// The number rule on the first line of a file, without log lines.
bool getVersion(const wchar_t* versionFileName, std::int32_t* version);

// Writes the version word of the package metadata as "%d" into csviFileName (atomically) and
// stores it in *version.
bool createClientSideVersionInfo(const wchar_t* metaFileName, const wchar_t* csviFileName, std::uint32_t* version);
// csviPath = workingPath + "csvi"; reads it, or builds it from workingPath + "Qzz/qzd00000.meta"
// when it is missing, invalid or names another version than the metadata (the metadata is
// committed with the files, so its version is the one the folder has). When it cannot be built,
// the csvi is removed and UI text 46 is posted.
bool loadOrCreateClientSideVersionInfo(const wchar_t* workingPath, std::wstring& csviPath, std::uint32_t* version);

// The install version name from "install_version", downloading the server's
// "install_client_version" first when the file is missing or holds no valid name
// (getInstallClientVersion) or always (getNewInstallClientVersion). A downloaded name is kept in
// "install_version" only when it passes the build-name rules; otherwise the file stays as it was
// and the call fails.
bool getInstallClientVersion(std::wstring& out);
bool getNewInstallClientVersion(std::wstring& out);

// The build-name rules: 1 to 127 characters, each an ASCII letter, digit, '.', '_', '-' or '+', and
// neither "." nor "..". The name becomes one piece of the server path "client/<name>/", so it can
// never address another server path or change what the address means.
bool isValidInstallVersionName(const std::string& name);

// The client counts as installed when the folder "Qzz" exists, "Qzz/qzd00000.meta" can be opened
// and "install_version" is absent (an install left unfinished counts as not installed).
bool checkClientInstalled();

// Reads the install version name (the first white-space-free token) of a file; fails when the file
// cannot be opened, holds no token, or the token fails the build-name rules.
bool readInstallVersionFile(const wchar_t* fileName, std::wstring& out);

// Replaces a file with the given bytes atomically: "<path>.writing" in the same folder is written,
// flushed and renamed over the target. On failure the target is unchanged and the temporary file
// removed; the failure is logged. flushToDisk false skips the flushes (platform::writeFileAtomically).
bool writeVersionFileAtomically(const wchar_t* path, const std::string& bytes, bool flushToDisk = true);

}  // namespace QZPatcherUtil
