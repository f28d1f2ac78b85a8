// The flow object's pieces that every large flow shares: the step texts, the recovery of an
// unfinished commit and the failure report.
#include <algorithm>

#include "Foundation/StringUtil.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchFlowSupport.h"
#include "QZPatcherLib/QZPatcherUtilCommitRecovery.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"


// Starts a stepped phase with progress from low to high over count steps, resets the step index
// and posts the text for step 1 with a range from low to the first step's percentage.
bool QZPatchFlow::beginSteps(std::uint32_t low, std::uint32_t high, std::uint32_t count) {
  _stepLow = low;
  _stepHigh = high;
  // A zero count is taken as one step.
  _stepCount = count == 0 ? 1 : count;
  _stepIndex = 0;
  formatStepText(1);
  return postStatus(_stepText.c_str(), static_cast<std::int32_t>(low), static_cast<std::int32_t>(stepPercent(1)));
}

// Advances one step and posts the range from this step's percentage to the next one's.
bool QZPatchFlow::nextStep() {
  _stepIndex += 1;
  const std::uint32_t percent = stepPercent(_stepIndex);
  const std::uint32_t next = stepPercent(_stepIndex + 1);
  // The step number in the text is capped at the count, so calls past the last step repeat its
  // text.
  formatStepText(std::min(_stepIndex + 1, _stepCount));
  return postStatus(_stepText.c_str(), static_cast<std::int32_t>(percent), static_cast<std::int32_t>(next));
}

// True only when the folder can go on: whole after recovery, or needing repair while this flow is
// the repair.
bool QZPatchFlow::recoverCommit(const wchar_t* workingPath, bool repairing) {
  switch (QZPatcherUtil::recoverInterruptedCommit(workingPath)) {
    case QZPatcherUtil::CommitRecovery::Whole:
      return true;
    case QZPatcherUtil::CommitRecovery::RepairNeeded:
      // The repair is what brings the folder back to a whole version; any other flow stops here,
      // and the next run starts with the repair.
      if (repairing) return true;
      return reportFailure(ePatcherUiText_RepairPending, eFailureSite_RecoverCommit,
                           qzflow::underWorkingPath(workingPath, L""));
    // A stuck commit falls through to the generic apply failure below.
    case QZPatcherUtil::CommitRecovery::Stuck:
      break;
  }
  return reportFailure(ePatcherUiText_PatchApplyFailed, eFailureSite_RecoverCommit,
                       qzflow::underWorkingPath(workingPath, L""));
}

bool QZPatchFlow::reportFailure(int uiText, EFailureSite site, const std::wstring& context,
                                const std::wstring& errorText, const wchar_t* uiDefault) {
  return reportFailure(uiText, std::string(failureSiteText(site)), context, errorText, uiDefault);
}

bool QZPatchFlow::reportFailure(int uiText, const std::string& siteText, const std::wstring& context,
                                const std::wstring& errorText, const wchar_t* uiDefault) {
  // The error text only goes to the log; the user sees the UI string for uiText, or uiDefault, or
  // an empty string.
  if (!errorText.empty()) writeLog(__LINE__, ePatchLog_Error, L"%s", errorText.c_str());
  const std::wstring text = LauncherConfig::getInstance()->getUiString(uiText, uiDefault ? uiDefault : L"");
  if (!postStatus(text.c_str(), 0, 0)) return false;  // cancelled: no report
  // Every path returns false, so a caller can return this result directly to stop its flow.
  QZPatcherUtil::notePatchStatus(eTelemetry_PatcherError, uiText, siteText, context);
  return false;
}
