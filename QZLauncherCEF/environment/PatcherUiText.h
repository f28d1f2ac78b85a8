// The numbers of the localised UI texts that the patch engine and the shell show (looked up with
// getPatcherUiString or LauncherConfig::getUiString). The numbers are those of the deployments'
// "PatchUI.json" and "config.ini" text sections; the comment gives each text's meaning.
#pragma once

enum EPatcherUiText : int {
  ePatcherUiText_GameStartFailed = 2,            // the game cannot be started (first line)
  ePatcherUiText_PatchComplete = 3,              // the run is complete
  ePatcherUiText_CloseRunningGame = 12,          // the game is running: close it? (yes/no)
  ePatcherUiText_CheckingFiles = 23,             // checking the packs (prefix of "<text>: <pack>")
  ePatcherUiText_ApplyError = 26,                // an apply of the apply library failed
  ePatcherUiText_GameStartHint = 40,             // the game cannot be started (second line)
  ePatcherUiText_LauncherUpdateFailed = 41,      // the launcher could not be updated
  ePatcherUiText_CreateFolderFailed = 42,        // a working folder cannot be created
  ePatcherUiText_CheckingVersion = 43,           // fetching the server's version
  ePatcherUiText_VersionDownloadFailed = 44,     // the server's version cannot be downloaded
  ePatcherUiText_VersionDamaged = 45,            // the server's version cannot be read
  ePatcherUiText_ClientVersionFailed = 46,       // the client's version file cannot be made
  ePatcherUiText_UpToDate = 47,                  // the client is at the server's version
  ePatcherUiText_ClientNewerThanServer = 49,     // the client's version is above the server's
  ePatcherUiText_DeleteFailed = 50,              // a file cannot be deleted
  ePatcherUiText_ApplyingStep = 51,              // applying patches ("<text> (k/n)")
  ePatcherUiText_PatchDownloadFailed = 52,       // a patch file cannot be downloaded
  ePatcherUiText_PatchApplyFailed = 53,          // a patch cannot be applied (or the apply stopped)
  ePatcherUiText_ClientVersionWriteFailed = 54,  // the client's new version cannot be recorded
  ePatcherUiText_VersionMismatch = 56,           // the client does not reach the server's version
  ePatcherUiText_ApplyingFile = 58,              // the file being patched (format with one name)
  ePatcherUiText_Repairing = 61,                 // the repair starts
  ePatcherUiText_RemovingBinaries = 62,          // the repair removes the program folders
  ePatcherUiText_DownloadingGameInfo = 65,       // downloading the package metadata or binaries
  ePatcherUiText_RepairCheckingPacks = 66,       // the repair checks the packs
  ePatcherUiText_RepairDownloadingPacks = 67,    // the repair downloads the damaged packs
  ePatcherUiText_RepairComplete = 68,            // the repair is complete
  ePatcherUiText_RepairDownloading = 69,         // the repair's downloads start
  ePatcherUiText_RepairFlagFailed = 70,          // the repair's flag file cannot be made
  ePatcherUiText_BinariesDownloadFailed = 71,    // the program files cannot be downloaded
  ePatcherUiText_GameInfoDownloadFailed = 73,    // the package metadata cannot be downloaded
  ePatcherUiText_PackDownloadFailed = 74,        // a pack cannot be downloaded
  ePatcherUiText_PackListFailed = 75,            // the packs or sizes to fetch cannot be listed
  ePatcherUiText_RepairPackDamaged = 76,         // a pack the repair downloaded is damaged
  ePatcherUiText_PacksDamaged = 77,              // the final check found damaged packs
  ePatcherUiText_RepairDamagedPacks = 78,        // damaged packs: repair them now? (OK/cancel)
  ePatcherUiText_StartupTimeout = 79,            // the page did not come up in time
  ePatcherUiText_BinaryDownloadFailed = 80,      // one program file cannot be downloaded (box)
  ePatcherUiText_ServiceIniReplaceFailed = 81,   // "service.ini" cannot be replaced
  ePatcherUiText_DiskFull = 85,                  // not enough free disk space
  ePatcherUiText_DiskSpaceQuestion = 86,         // maybe not enough disk space: go on? (yes/no)
  ePatcherUiText_CloseOtherLauncher = 87,        // another launcher runs: close it? (yes/no)
  ePatcherUiText_TooManyLaunchers = 88,          // too many launchers run (yes/no)
  ePatcherUiText_RepairPending = 94,             // a repair is pending: no patching
  ePatcherUiText_RepairMarkFailed = 95,          // the repair cannot be marked in the metadata
  ePatcherUiText_Installing = 97,                // the full install starts
  ePatcherUiText_DownloadingBinaries = 98,       // the full install downloads the program files
  ePatcherUiText_InstallCheckingPacks = 99,      // the full install checks the packs
  ePatcherUiText_InstallDownloadingPacks = 100,  // the full install downloads the packs
  ePatcherUiText_InstallPackDamaged = 101,       // a pack the full install downloaded is damaged
  ePatcherUiText_AdditionFilesFailed = 110,      // the additional files cannot be updated
  ePatcherUiText_ApplyOutOfMemory = 118,         // apply error box: out of memory (with a name)
  ePatcherUiText_ApplyInvalidPatch = 132,        // apply error box: the patch is not valid
  ePatcherUiText_ApplyPatchUnreadable = 133,     // apply error box: the patch cannot be read
  ePatcherUiText_ApplyFolderMissing = 134,       // apply error box: the folder to patch is missing
  ePatcherUiText_ApplyFileRepairQuestion = 135,  // apply error on a file: repair? (yes/no)
  ePatcherUiText_RepairBeforePatch = 137,        // repair the client before patching? (yes/no)
  ePatcherUiText_FolderBusy = 141,               // another run keeps the game folder
};
