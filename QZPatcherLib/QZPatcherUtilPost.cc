/*
 * Each post pushes one message on channel 0 and then pops channel 1 once. Only a cancel popped
 * there turns the call false, after the cancel event and the run halt. The shared helper handles
 * both the message and the status path.
 */
#include "QZPatcherLib/QZPatcherUtilPost.h"

#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"

namespace {

// Pops channel 1; on a cancel records it and logs "//// user aborted(<which>)".
bool checkCancel(int which) {
  // A single pop per post, so a cancel waiting on channel 1 is seen at the next post. Any other id
  // popped here is consumed and ignored.
  if (QZPatcherMessageQueue::getInstance().pop(1) != ePatcherMessage_Cancel) return true;
  QZPatcherUtil::notePatchEvent(eTelemetry_UserCancel);
  QZPatcherUtil::haltPatchRun();
  QZPatcherUtil::writeFileLog(ePatchLog_Info, L"//// user aborted(%d)", which);
  return false;
}

}  // namespace

// Passes 1 to the abort log line; postStatus passes 0, so the log shows which path saw the cancel.
bool postMessageAndCheckCancel(std::int32_t id, const QZPatcherMessage* data) {
  QZPatcherMessageQueue::getInstance().push(0, id, data);
  return checkCancel(1);
}

bool postStatus(const wchar_t* text, std::int32_t percent, std::int32_t nextPercent) {
  QZPatcherMessage message;
  // Without text the record keeps its default, empty status.
  if (text) message.status = text;
  message.percent = percent;
  message.nextPercent = nextPercent;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_Status, &message);
  return checkCancel(0);
}
