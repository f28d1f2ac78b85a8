/*
 * Runs the commit journal's recovery on the game folder and turns each outcome into one of three
 * answers for the flow. recoverInterruptedCommit passes the folder to expapply::recoverCommit and
 * logs what was done. After a roll-forward it also removes csvi. A refused journal goes to
 * arrangeRepair. A failed recovery, or a repair that cannot be arranged, answers Stuck with the
 * cause noted for the front end.
 */
#include "QZPatcherLib/QZPatcherUtilCommitRecovery.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherUtilRepairFlag.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "StandIns/expapply/CommitJournal.h"

namespace QZPatcherUtil {

namespace {

// Builds "what: system message (file)"; the system message is left out for error 0 and EINVAL, so
// what "bad", error 0, file "x" gives "bad (x)".
std::wstring describe(const expapply::CommitError& error) {
  std::wstring text = platform::utf8ToWide(error.what);
  if (error.error != 0 && error.error != EINVAL) {
    text += L": " + platform::utf8ToWide(std::generic_category().message(error.error));
  }
  return text + L" (" + platform::utf8ToWide(error.file.string()) + L")";
}

// A refused journal: the repair is arranged first, then the stage goes. When either cannot be
// done, the stage stays and the next start refuses it again.
CommitRecovery arrangeRepair(const wchar_t* workingPath, const std::filesystem::path& folder,
                             const expapply::CommitError& refusal) {
  const std::wstring cause =
      L"the game folder needs a repair: refused the journal of an interrupted patch commit, " + describe(refusal);
  writeLog(__LINE__, ePatchLog_Error, L"[FLOW] %s; nothing it names was moved", cause.c_str());
  noteFailureCause(cause);
  if (!setRepairFlag(workingPath)) return CommitRecovery::Stuck;
  // A CommitError that tests true is a failure; the repair flag stays set, so a later start still
  // repairs even though this one answers Stuck.
  if (const expapply::CommitError e = expapply::discardStage(folder)) {
    const std::wstring why = L"cannot remove a refused commit journal: " + describe(e);
    writeLog(__LINE__, ePatchLog_Error, L"%s", why.c_str());
    noteFailureCause(why);
    return CommitRecovery::Stuck;
  }
  return CommitRecovery::RepairNeeded;
}

}  // namespace

CommitRecovery recoverInterruptedCommit(const wchar_t* workingPath) {
  const std::wstring base = workingPath ? workingPath : L"";
  // An empty or null working path becomes "." so the journal calls always get a folder to look in.
  const std::filesystem::path folder = std::filesystem::path(base.empty() ? std::string(".") : platform::wideToUtf8(base));
  const expapply::RecoveryResult result = expapply::recoverCommit(folder);
  // Cast to int to match the %d in the log lines below.
  const int steps = static_cast<int>(result.steps);
  switch (result.outcome) {
    case expapply::RecoveryResult::Outcome::Nothing:
      return CommitRecovery::Whole;
    case expapply::RecoveryResult::Outcome::Discarded:
      writeLog(__LINE__, ePatchLog_Info, L"[FLOW] removed the temporary files of an interrupted patch apply");
      return CommitRecovery::Whole;
    case expapply::RecoveryResult::Outcome::RolledForward: {
      writeLog(__LINE__, ePatchLog_Info, L"[FLOW] finished an interrupted patch commit (%d steps)", steps);
      // The folder is at the patch's version now, whatever csvi recorded before: it is built again
      // from the package metadata.
      const std::string csvi = platform::wideToUtf8(base + kClientSideVersionFileNameW);
      // Only a successful removal is logged; a csvi that is already missing or cannot be removed
      // is passed over.
      if (platform::removeFileEntry(csvi) == 0) writeLog(__LINE__, ePatchLog_Info, L"[FLOW] csvi removed");
      return CommitRecovery::Whole;
    }
    case expapply::RecoveryResult::Outcome::RolledBack:
      writeLog(__LINE__, ePatchLog_Info, L"[FLOW] undid an interrupted patch commit (%d steps)", steps);
      return CommitRecovery::Whole;
    case expapply::RecoveryResult::Outcome::Refused:
      return arrangeRepair(workingPath, folder, result.error);
    case expapply::RecoveryResult::Outcome::Failed:
      break;
  }
  // Reached from Failed, or from any outcome the switch does not return for.
  const std::wstring cause = L"an interrupted patch commit can be neither finished nor undone: " + describe(result.error);
  writeLog(__LINE__, ePatchLog_Error, L"%s", cause.c_str());
  noteFailureCause(cause);
  return CommitRecovery::Stuck;
}

}  // namespace QZPatcherUtil
