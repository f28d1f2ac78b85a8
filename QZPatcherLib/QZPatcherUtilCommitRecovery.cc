#include "QZPatcherLib/QZPatcherUtilCommitRecovery.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "StandIns/expapply/CommitJournal.h"

namespace QZPatcherUtil {

bool recoverInterruptedCommit(const wchar_t* workingPath) {
  const std::wstring base = workingPath ? workingPath : L"";
  const std::filesystem::path folder = std::filesystem::path(base.empty() ? std::string(".") : platform::wideToUtf8(base));
  const expapply::RecoveryResult result = expapply::recoverCommit(folder);
  const int steps = static_cast<int>(result.steps);
  switch (result.outcome) {
    case expapply::RecoveryResult::Outcome::Nothing:
      return true;
    case expapply::RecoveryResult::Outcome::Discarded:
      writeLog(__LINE__, ePatchLog_Info, L"[FLOW] removed the temporary files of an interrupted patch apply");
      return true;
    case expapply::RecoveryResult::Outcome::RolledForward: {
      writeLog(__LINE__, ePatchLog_Info, L"[FLOW] finished an interrupted patch commit (%d steps)", steps);
      // The folder is at the patch's version now, whatever csvi recorded before: it is built again
      // from the package metadata.
      const std::string csvi = platform::wideToUtf8(base + kClientSideVersionFileNameW);
      if (platform::removeFileEntry(csvi) == 0) writeLog(__LINE__, ePatchLog_Info, L"[FLOW] csvi removed");
      return true;
    }
    case expapply::RecoveryResult::Outcome::RolledBack:
      writeLog(__LINE__, ePatchLog_Info, L"[FLOW] undid an interrupted patch commit (%d steps)", steps);
      return true;
    case expapply::RecoveryResult::Outcome::Refused:
      writeLog(__LINE__, ePatchLog_Warn,
               L"[FLOW] refused the journal of an interrupted patch commit (%S: %S); nothing it names was moved",
               result.error.what.c_str(), result.error.file.c_str());
      return true;
    case expapply::RecoveryResult::Outcome::Failed:
      break;
  }
  writeLog(__LINE__, ePatchLog_Error, L"an interrupted patch commit can be neither finished nor undone: %S: %S (%S)",
           result.error.what.c_str(), std::generic_category().message(result.error.error).c_str(),
           result.error.file.c_str());
  return false;
}

}  // namespace QZPatcherUtil
