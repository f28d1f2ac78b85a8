// Patch-server downloads of the patch flows: a file from the server, a local file replaced safely
// by the server's copy, the configuration files "service.ini" and "Resource.ini", and the sizes of
// the per-version patch files. Server paths are relative to the patch base address (PATCH_URL);
// local paths are relative to the current folder (the game folder).
//
// Replacing a file never removes it before its successor is complete: the new copy is downloaded
// to "<target>.tmp" and renamed over the target, so a failed download leaves the old file as it
// was. Failures are logged (QZPatcherUtil::writeFileLog) and recorded as telemetry status 25.
// Threads: the patch worker thread, or the UI thread for the configuration refreshes, which use a
// transfer of their own (never the shared downloader, which a running patch holds for a whole
// file), bounded by the settings' connect and low-speed limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QZPatcherLib/QZCurlFileDownloader.h"

// One download through a downloader made for this call (no progress, no cancel check, no retries).
bool downloadFileOneTime(const wchar_t* serverFolder, const wchar_t* serverFileName, const wchar_t* localFileName,
                         bool overwrite);

namespace QZPatcherUtil {

// Downloads serverFolder + serverFileName into localFileName with the shared downloader
// (overwrite false resumes a partial file). expectedSize (bytes; -1: unknown) is the size the
// server announced beforehand: a file of another size is a failed attempt (QZCurlFileDownloader).
bool downloadFileFromPatchServer(const wchar_t* serverFolder, const wchar_t* serverFileName,
                                 const wchar_t* localFileName, bool overwrite, std::int64_t expectedSize = -1);

// Replaces localPath with the server's serverFileName (a path from the server root): downloads to
// localPath + ".tmp", then renames it over localPath. With executable the new file carries the
// execute permission wherever it may be read (programs and their parts from the server must run
// in place); it gets it before the rename, so the file is never there without it. expectedSize as
// for downloadFileFromPatchServer, held against the answer as check says
// (QZCurlFileDownloader::download): a file that fails it never replaces localPath.
bool downloadAndReplaceFile(const wchar_t* serverFileName, const wchar_t* localPath, bool executable = false,
                            std::int64_t expectedSize = -1, QZSizeCheck check = QZSizeCheck::Exact);

// Replaces localPrefix + "Resource.ini" with the server's serverPrefix + "_Resource.ini" through a
// one-time download.
bool downloadResourceIni(const wchar_t* localPrefix, const wchar_t* serverPrefix);

// Replaces "service.ini" with the server's serviceType + "_service.ini" through a one-time
// download. With TITLE "STONEMARROW" and a COUNTRY outside SA, ID, SEA, TH, JP, TW, NA, RU, GT
// nothing is downloaded and the answer is true. serviceType may come from the page: only letters,
// digits, '_' and '-' are accepted.
bool downloadServiceIni(const std::wstring& serviceType);
// 0: the "OLD" service file, 1: the "NEW" one; anything else fails.
bool downloadServiceIniByIndex(std::int32_t which);

// Whether a service type may become part of a server address: not empty, at most 64 characters,
// only ASCII letters, digits, '_' and '-'.
bool isValidServiceType(const std::wstring& serviceType);

// Asks the size of serverFolder + name + ".QZP" for every name (one retry; then ".PBP" the same
// way); an unknown size counts as -1. Appends one size per name to sizes, adds them to totalSize,
// stores the total as the run's download size and records it as telemetry status 14. True, or
// false at once when the user cancelled during a size request (QZPatcherUtil::_g_patchHalted set).
bool collectPatchFiles(const wchar_t* serverFolder, const std::vector<std::wstring>& names, double& totalSize,
                       std::vector<double>& sizes);

// Wait between two attempts to rename the downloaded "service.ini.tmp" (1000 ms); tests shorten it.
void setServiceIniRetryWaitForTest(unsigned milliseconds);

}  // namespace QZPatcherUtil
