// Keeping the separate launcher executable "StonemarrowLauncher.exe" in the current folder (the
// game folder) up to date. The launcher version in "patcher_version" is compared with the patch
// server's (QZPatcherVersionManager.h); when they differ, a running process of that name is ended,
// the new executable is downloaded beside the old one as "StonemarrowLauncher.exe.temp", given
// the old file's permissions, and renamed over the old one (rename replaces it in one step, the
// old file is never deleted first), and then the local launcher version is updated. The running
// program itself is never replaced.
//
// The cancel flag QZPatcherUtil::_g_patchHalted is left as the downloader leaves it: a successful
// update does not set it (an update is not a user cancel, and the patch run that follows reads the
// flag to tell a cancelled apply from a failed one); a cancel during the download stays set.
//
// Threads: the patch worker thread (it uses the shared downloader and the message queue).
#pragma once

#include <cstdint>

constexpr wchar_t kLauncherFileNameW[] = L"StonemarrowLauncher.exe";
constexpr wchar_t kClientSideTempLauncherFileNameW[] = L"StonemarrowLauncher.exe.temp";

namespace QZPatcherUtil {

// Results of updateLauncher.
constexpr std::int32_t kLauncherUpToDate = 0;
constexpr std::int32_t kLauncherUpdated = 2;
constexpr std::int32_t kLauncherUpdateFailed = 3;
// Renames tried again after a failed one, with a wait before each.
constexpr int kLauncherRenameRetries = 5;

// 0 = the launcher is current (also when only the patcher version differs), 2 = the launcher was
// replaced and "patcher_version" now holds the server's launcher version (ePatcherMessage_LauncherReplaced queued),
// 3 = failure: the version check, the download, the rename or the version write failed. Unless
// the version write failed, the old executable and "patcher_version" are then as they were.
std::int32_t updateLauncher();

// The wait before each rename retry (1000 ms unless changed). Returns the previous value. Tests.
std::uint32_t setLauncherRenameRetryDelayForTest(std::uint32_t milliseconds);

}  // namespace QZPatcherUtil
