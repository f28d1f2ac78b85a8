// QZPatchFlow: the object through which the launcher's threads and page handlers run the patch
// engine's flows (patch run, full install, repair, additional files, configuration refreshes),
// and the machinery those flows share: the state reset, the step counter with its percentages, the
// size check of a downloaded patch file, the server-address builders, the free-disk-space check and
// the common failure report. The download-phase guards are in QZDownloadPhaseGuard.h, the
// pack-check progress callbacks in QZPatchFlowCallbacks.h.
//
// Threads: a flow object has no threads of its own and belongs to the thread that runs it (the
// patch or cleanup thread for the large flows, the UI thread for the configuration refreshes and
// isClientUpToDate). It shares with other threads only the message queue (locked), the
// process-wide run state (QZPatchRunState.h: the cancel flag and the failure cause) and the
// automatic-repair choice. The large flows hold the game folder's lock ("patch.lock") while they
// run, so two flows (of this or another process) never work on one folder at once.
// Paths are relative to the process's current folder (the game folder); a working path, where an
// operation takes one, is a prefix put in front of local names ("" for the current folder, or a
// folder ending in '/').
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/FileLock.h"
#include "QZPatcherLib/QZFailureSite.h"

class QZDownloadPhaseGuard;
struct QZPatcherMessage;

class QZPatchFlow {
 public:
  QZPatchFlow();
  ~QZPatchFlow() = default;
  QZPatchFlow(const QZPatchFlow&) = delete;
  QZPatchFlow& operator=(const QZPatchFlow&) = delete;

  // Start state of every large flow: repeat and remove-temp set, halt flag cleared, step range
  // 0..0 with one step, automatic-repair choice cleared.
  void resetState();
  // Makes path the patch log ("update.log" for the patch and cleanup threads).
  void setLogFile(const wchar_t* path);
  // The package folder exists, its metadata opens and no install is left unfinished.
  bool isClientInstalled();

  // ---- the large flows (patch run: QZPatchFlowPatch.cc; install, repair, binaries:
  // QZPatchFlowInstall.cc). Each answers true on success; every failure is reported (log, status
  // text, telemetry) before it answers false. Threads: the patch thread (doInstallFullClient,
  // doPatch) or the cleanup thread (doCleanup).
  // Brings the installed client up to the server's latest version; verify asks for a check of
  // every pack after patches were applied. mode is not used (callers pass 0).
  bool doPatch(const wchar_t* workingPath, int mode, bool verify);
  // One pass of the version loop: fetch the server's version, download, check and apply the
  // missing patch files in order, write the new client version. A patch file that does not apply
  // is deleted and fetched once more from zero before the pass gives up; it is never kept.
  bool processPatch(const wchar_t* workingPath);
  // Lays the full client down into an empty (or unfinished) game folder. A build name kept from an
  // earlier run is fetched again once when the server lacks that build.
  bool doInstallFullClient(const wchar_t* workingPath);
  // Repairs the client: fresh metadata, the packs checked, then (only when the disk has room for
  // the packs to fetch) fresh binaries and every damaged pack fetched again, then a patch run.
  // Refused (with a status text) when asked again from inside a repair's own patch run.
  bool doCleanup(const wchar_t* workingPath);
  // Fetches the loose binary files of one install version ("bin_path", "bin_files"). Every name
  // from those lists must be a checked relative path; nothing is written outside the game folder.
  bool downloadBin(const wchar_t* workingPath, const wchar_t* installVersion);

  // ---- step counter ---------------------------------------------------------------------------
  // Percent reached after `step` of the counted steps (step is capped at the count; the count is
  // at least 1; a reversed range is swapped first).
  std::uint32_t stepPercent(std::uint32_t step);
  // Starts counting `count` steps (0 counts as 1) over low..high and posts "<UI text 51> (1/count)"
  // with percent low. False when the user cancelled.
  bool beginSteps(std::uint32_t low, std::uint32_t high, std::uint32_t count);
  // One step done: posts "<UI text 51> (k/count)" for the next step (never beyond count) with the
  // percent reached and the percent at which the next step ends. False when the user cancelled.
  bool nextStep();

  // ---- patch files and addresses --------------------------------------------------------------
  // Whether the downloaded file has the expected size. A file of another size is deleted (so the
  // next run fetches it again) and the answer is false; a missing file is false without deleting
  // anything. A negative (or not finite) expected size means the server did not say: the file is
  // kept, a warning is logged and the answer is true.
  bool checkPatchFileSize(const wchar_t* fileName, double expectedSize);
  // PATCH_URL + "ads/" + fileName, every '\\' turned into '/'.
  std::wstring makeAdditionFileUrl(const wchar_t* fileName) const;
  // PATCH_URL + "client/" + version + "/" + path, every '\\' turned into '/'.
  std::wstring makeClientFileUrl(const std::wstring& version, const wchar_t* path) const;

  // ---- additional files and configuration refresh ---------------------------------------------
  // Brings the folder workingPath + "ads" in step with the server's list of additional files;
  // "ads_version" and "ads_files" move forward only after every changed file was fetched. False on
  // any failure (reported to telemetry) and when the user cancelled.
  bool patchAdditionFiles(const wchar_t* workingPath);
  // Replaces "service.ini" with the server's serviceType + "_service.ini".
  bool updateServiceIni(std::string serviceType);
  // 0: the "OLD" service file, 1: the "NEW" one; anything else fails.
  bool updateServiceIniByIndex(int which);
  // Replaces localPrefix + "Resource.ini" with the server's serverPrefix + "_Resource.ini". The
  // file is downloaded under a temporary name first, so a failed download keeps the old file; a
  // missing local file is no error.
  bool updateResourceIni(const wchar_t* localPrefix, const wchar_t* serverPrefix);
  // Whether the client's version equals the server's latest version. Posts UI text 44 or 45 when
  // the server's version cannot be fetched or read. Fetches with a one-time downloader, never the
  // shared one, so the UI thread does not wait behind a running patch.
  bool isClientUpToDate();

  // ---- the shared failure report --------------------------------------------------------------
  // Logs errorText at error level (nothing when empty), posts UI text uiText (uiDefault when the
  // texts have none of that number) with percents 0, 0 and, unless the user cancelled meanwhile,
  // records telemetry status eTelemetry_PatcherError with (uiText, the site's text, context).
  // Always false, so that a flow can `return reportFailure(...)`.
  static bool reportFailure(int uiText, EFailureSite site, const std::wstring& context,
                            const std::wstring& errorText = std::wstring(), const wchar_t* uiDefault = L"");
  // The same with the site's text already made (failureSiteText(site, code)).
  static bool reportFailure(int uiText, const std::string& siteText, const std::wstring& context,
                            const std::wstring& errorText = std::wstring(), const wchar_t* uiDefault = L"");

  // ---- state ----------------------------------------------------------------------------------
  bool repeat() const { return _repeat; }
  bool removeTemp() const { return _removeTemp; }
  const std::wstring& stepText() const { return _stepText; }
  std::uint32_t stepIndex() const { return _stepIndex; }
  std::uint32_t stepCount() const { return _stepCount; }
  // Sets the step fields directly, bypassing beginSteps' rules (tests of stepPercent).
  void setStepsForTest(std::uint32_t low, std::uint32_t high, std::uint32_t count, std::uint32_t index) {
    _stepLow = low;
    _stepHigh = high;
    _stepCount = count;
    _stepIndex = index;
  }

 private:
  // The game folder's lock for one flow entry (doPatch, doInstallFullClient, doCleanup): the
  // outermost entry of a run takes it, waiting up to PATCH_LOCK_WAIT_MS while another run holds
  // it; entries nested inside it (the repair inside a patch run, the patch run closing a repair)
  // share it. held() is false, after the failure report, when another run kept the folder.
  class FolderLockScope {
   public:
    FolderLockScope(QZPatchFlow& flow, const wchar_t* workingPath)
        : _flow(flow), _held(flow.lockGameFolder(workingPath)) {}
    ~FolderLockScope() {
      if (_held) _flow.unlockGameFolder();
    }
    FolderLockScope(const FolderLockScope&) = delete;
    FolderLockScope& operator=(const FolderLockScope&) = delete;
    bool held() const { return _held; }

   private:
    QZPatchFlow& _flow;
    bool _held;
  };
  bool lockGameFolder(const wchar_t* workingPath);
  void unlockGameFolder();
  // Finishes or undoes a commit an earlier run left unfinished; reports when it cannot. A refused
  // journal (the repair then arranged) ends every flow but the repair itself (`repairing`).
  bool recoverCommit(const wchar_t* workingPath, bool repairing = false);
  // At the start of a patch run, after the commit recovery: an apply marker left by a run stopped
  // during an apply is only let pass when the package metadata names its version or the version
  // before it; else the repair is arranged and the run ends, reporting it with the cause.
  bool checkInterruptedApply(const wchar_t* workingPath);
  // The folder holds no version the run can name: notes the cause, arranges the repair (the repair
  // flag), removes the client-side version record and reports the failure. Always false.
  bool failNeedingRepair(const wchar_t* workingPath, int uiText, EFailureSite site, const std::wstring& context,
                         const std::wstring& why);

  // ---- steps of the patch run (QZPatchFlowPatch.cc), in their order. Each answers false after
  // reporting a failure or when the user cancelled; a step answering std::optional<bool> ends the
  // pass with that result when it holds one.
  struct PatchPass;
  void logPatchRunSettings();
  // Removes the engine's leftovers no run can use any more, before anything is downloaded: the
  // temporary files fetched anew every run, and the kept patch files of versions the folder has
  // already or larger than the server now announces. In "patch_temp" only the launcher's own
  // files are looked at; what the user put there stays.
  void removeUnusableLeftovers(const wchar_t* workingPath);
  bool updateLauncherStep();
  bool updateAdditionFilesStep(const wchar_t* workingPath);
  bool createTempFolder(const std::wstring& tempPath);
  bool runPatchPasses(const wchar_t* workingPath);
  bool verifyPacksAfterPatching(const wchar_t* workingPath);
  bool checkNoRepairPending(const PatchPass& pass);
  bool fetchServerVersion(PatchPass& pass);
  bool chooseTargetVersion(PatchPass& pass);
  bool readClientVersion(PatchPass& pass);
  std::optional<bool> offerRepair(const PatchPass& pass);
  std::optional<bool> compareVersions(const PatchPass& pass);
  std::optional<bool> listPatches(PatchPass& pass);
  bool collectPatchSizes(PatchPass& pass);
  bool downloadPatchFiles(PatchPass& pass);
  bool downloadPatchFile(const PatchPass& pass, size_t i, QZPatcherMessage& record);
  bool verifyPatchFiles(const PatchPass& pass);
  bool applyPatchFiles(PatchPass& pass);
  std::optional<bool> applyPatchFile(PatchPass& pass, size_t i);
  // Whether the folder already has patch i, the first of the pass (a run stopped between its
  // commit and its version record): the metadata names exactly its version.
  static bool folderAlreadyAt(const PatchPass& pass, size_t i);
  // After patch i applied: nothing when the metadata names exactly its version; else the run
  // ends (the repair flag set, the failure reported naming the patch).
  std::optional<bool> checkAppliedVersion(const PatchPass& pass, size_t i);
  // Writes the apply marker (QZPatcherUtilApplyMarker.h) before patch i is applied.
  bool markApplyStart(const PatchPass& pass, size_t i);
  // Records the metadata's version in csvi after patch i (the apply marker then removed) and moves
  // to the next step.
  std::optional<bool> recordAppliedVersion(PatchPass& pass, size_t i);
  bool refetchPatchFile(const PatchPass& pass, size_t i, std::int32_t errCode);
  bool patchFileNotApplied(const std::wstring& file, std::int32_t errCode, QZDownloadPhaseGuard& guard);
  // The repair in place of the patch run (asked for, or the client too old to patch): its result.
  bool repairInsteadOfPatching();

  void formatStepText(std::uint32_t shown);

  bool _repeat = true;      // the patch run makes one more pass while set
  bool _removeTemp = true;  // "patch_temp" is deleted at the end of the patch run while set
  std::wstring _stepText;   // "<UI text 51> (k/count)"
  std::uint32_t _stepLow = 0;
  std::uint32_t _stepHigh = 100;
  std::uint32_t _stepCount = 1;
  std::uint32_t _stepIndex = 0;
  int _repairDepth = 0;  // repairs running on this object (a repair's patch run may not start another)
  std::unique_ptr<platform::FileLock> _folderLock;  // the game folder's lock while a flow runs
  int _folderLockDepth = 0;                         // flow entries running on this object
};

// Lock file in the game folder that one run at a time holds ("patch.lock").
extern const wchar_t kGameFolderLockFileNameW[];
// "config.ini" key (section CONFIG): how long a run waits for another run to leave the game folder,
// in milliseconds (default kDefaultFolderLockWaitMs).
constexpr char kFolderLockWaitConfigKeyA[] = "PATCH_LOCK_WAIT_MS";
constexpr std::uint32_t kDefaultFolderLockWaitMs = 5000;
// Text shown when another run keeps the game folder (ePatcherUiText_FolderBusy) where the texts
// have none.
constexpr wchar_t kFolderBusyDefaultTextW[] =
    L"Another launcher is already updating this game folder. Close it, then try again.";

// Whether the install may go on as far as disk space is concerned: true when at least
// kRequiredFreeDiskMiB are free on the current folder's file system or the free space cannot be
// read; otherwise logs "disk Space not enough" and, unless silent, asks the user (UI text 86, yes/no)
// whether to go on. False only when the user answers No.
bool checkDiskSpace();

// 60 GiB in mebibytes.
constexpr std::uint64_t kRequiredFreeDiskMiB = 61440;

// Server path of an additional file: the last four characters of its name, "/", its version, "/",
// the name (banner01.png at version 7: ".png/7/banner01.png"). Empty for a name shorter than four
// characters, which has no server path.
std::wstring makeAdditionFilePath(const std::wstring& name, std::int32_t version);
