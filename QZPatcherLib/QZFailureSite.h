// Every place where the patch engine (or the launcher window) reports a failure to telemetry, by name. Each site has a fixed
// text that goes into the record's detail: the failed step written as the line that checks it (or
// the failed operation's signature), the texts the collector has always received and searches by.
// Look a text up here to find where it is raised: each name is used at one site (a few texts are
// shared by the flows that take the same step, as named below).
// Threads: constant data, any thread.
#pragma once

#include <string>

enum EFailureSite : int {
  // ---- the flows: shared steps
  eFailureSite_LockGameFolder,  // another run keeps the game folder
  eFailureSite_RecoverCommit,   // an interrupted commit cannot be finished (every large flow)
  eFailureSite_CreateFolder,    // "patch_temp" (patch run) or "Qzz" (install, repair)
  eFailureSite_CheckPack,       // a downloaded pack is damaged (install, repair)
  // ---- the patch run
  eFailureSite_AdditionFiles,
  eFailureSite_DownloadServerVersion,
  eFailureSite_ParseServerVersion,
  eFailureSite_ClientNewerThanServer,
  eFailureSite_DownloadPatchFile,
  eFailureSite_PatchFileSize,
  eFailureSite_PatchDiskSpace,
  eFailureSite_RefetchPatchFile,
  eFailureSite_PatchHalted,
  eFailureSite_ApplyPatch,  // its text holds "%d" for the apply's error code
  eFailureSite_WriteClientVersion,
  eFailureSite_VersionMismatch,
  eFailureSite_AppliedVersion,  // the metadata after an apply names another version than the patch
  eFailureSite_WriteApplyMarker,   // the apply marker cannot be written before an apply
  eFailureSite_InterruptedApply,   // an interrupted apply left a folder that no apply explains
  // ---- the full install
  eFailureSite_InstallVersion,
  eFailureSite_InstallBinaries,
  eFailureSite_InstallMeta,
  eFailureSite_InstallPackList,
  eFailureSite_InstallPackSizes,
  eFailureSite_InstallPackDownload,
  // ---- the repair
  eFailureSite_RepairNested,
  eFailureSite_DeleteClientVersion,
  eFailureSite_DeleteRepairFlag,
  eFailureSite_CreateRepairFlag,
  eFailureSite_RepairVersion,
  eFailureSite_RepairMeta,
  eFailureSite_MarkRepairInMeta,
  eFailureSite_RepairPackList,
  eFailureSite_RepairPackSizes,
  eFailureSite_RepairDiskSpace,
  eFailureSite_RepairBinaries,
  eFailureSite_RepairPackDownload,
  eFailureSite_UnmarkRepairInMeta,
  // ---- the binaries
  eFailureSite_DownloadBinFolderList,
  eFailureSite_ReadBinFolderList,
  eFailureSite_BinFolderName,
  eFailureSite_DownloadBinFileList,
  eFailureSite_ReadBinFileList,
  eFailureSite_BinFileName,
  eFailureSite_DownloadBinFile,
  // ---- the additional files
  eFailureSite_AdditionVersionDownload,
  eFailureSite_AdditionVersionRead,
  eFailureSite_AdditionListDownload,
  eFailureSite_AdditionListParse,
  eFailureSite_AdditionName,
  eFailureSite_AdditionFileDownload,
  eFailureSite_AdditionVersionCommit,
  eFailureSite_AdditionListCommit,
  // ---- patch-server downloads and the launcher self-update
  eFailureSite_DownloadFromServer,
  eFailureSite_ReplaceDownload,
  eFailureSite_ReplaceDownloadMissing,
  eFailureSite_SharedDownload,   // the shared downloader's transfer
  eFailureSite_OneTimeDownload,  // the one-time downloader's transfer
  eFailureSite_LauncherDownload,
  eFailureSite_LauncherRename,
  eFailureSite_LauncherVersion,
  eFailureSite_RenameFile,
  // ---- the package metadata
  eFailureSite_MetaHead,
  eFailureSite_MetaDescriptors,
  eFailureSite_MetaPackNumber,
  eFailureSite_MetaDuplicatePack,
  // ---- patch application
  eFailureSite_ApplyLibraryLoad,
  eFailureSite_ApplyOpenStream,
  eFailureSite_ApplyOpenChannel,
  eFailureSite_ApplySetBuffering,
  eFailureSite_ApplyClose,
  eFailureSite_HPatchApply,
  eFailureSite_ApplyErrorBox,
  // ---- the launcher window: the game start
  eFailureSite_GameExecutableMissing,
  eFailureSite_GameProcessStart,
  eFailureSite_Count
};

// The site's text; never null.
const char* failureSiteText(EFailureSite site);
// The site's text with its "%d" (eFailureSite_ApplyPatch has one) replaced by `code`.
std::string failureSiteText(EFailureSite site, int code);
