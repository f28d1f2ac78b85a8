/*
 * Turns each pack-check progress report into a queue message plus a cancel poll.
 * reportPackProgress pushes index, count and, when given, the name on channel 0, then pops channel
 * 1; a cancel answer records telemetry, halts the run and returns false so the caller stops. The
 * four callbacks differ only in message id and whether the name is sent.
 */
#include "QZPatcherLib/QZPatchFlowCallbacks.h"

#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"

namespace {

// Pushes the progress message, then polls for the user's cancel. `line` tells the callbacks apart
// in the log.
bool reportPackProgress(int line, std::int32_t messageId, std::int32_t index, std::int32_t count,
                        const std::wstring* name) {
  QZPatcherMessage message;
  message.index = index;
  message.count = count;
  if (name) message.name = *name;
  auto& queue = QZPatcherMessageQueue::getInstance();
  queue.push(0, messageId, &message);
  // Only a cancel answer stops the work; any other popped value lets it continue.
  if (queue.pop(1) != ePatcherMessage_Cancel) return true;
  QZPatcherUtil::notePatchEvent(eTelemetry_UserCancel);
  // The flows test the halt flag after a failed step, so a cancel ends them without a second
  // failure report.
  QZPatcherUtil::haltPatchRun();
  writeLog(line, ePatchLog_Info, L"//// user aborted(downloading)(%d)", line);
  return false;
}

}  // namespace

bool checkInstallMetaProgressCallback(std::int32_t index, std::int32_t count, const std::wstring& name) {
  return reportPackProgress(__LINE__, ePatcherMessage_InstallPackCheck, index, count, &name);
}

bool checkRepairMetaProgressCallback(std::int32_t index, std::int32_t count, const std::wstring& name) {
  return reportPackProgress(__LINE__, ePatcherMessage_RepairPackProgress, index, count, &name);
}

bool checkVerifyMetaProgressCallback(std::int32_t index, std::int32_t count, const std::wstring&) {
  // The name is not forwarded, so this message keeps an empty name.
  return reportPackProgress(__LINE__, ePatcherMessage_PackCheckProgress, index, count, nullptr);
}

bool cleanupProgressCallback(std::int32_t index, std::int32_t count, const std::wstring& name) {
  return reportPackProgress(__LINE__, ePatcherMessage_PackCheckProgress, index, count, &name);
}
