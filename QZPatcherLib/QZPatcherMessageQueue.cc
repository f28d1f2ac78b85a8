/*
 * Keeps two channels, each a deque of ids plus one state record. A push queues the id under the
 * queue's own lock and merges the fields that id carries, which mergedFields decides. It then
 * calls the push observer, if one is set, outside that lock. A pop hands out the oldest id with a
 * copy of the record as it stands at the pop, not as it stood at that id's push. So two reports
 * pushed before one pop both show the later values. reset clears a channel's ids and record
 * together.
 */
#include "QZPatcherLib/QZPatcherMessageQueue.h"

#include "Foundation/Can/QZScopeLocker.h"

#include <utility>

// A function-local static, so the queue is built on first use.
QZPatcherMessageQueue& QZPatcherMessageQueue::getInstance() {
  static QZPatcherMessageQueue instance;
  return instance;
}

void QZPatcherMessageQueue::push(std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
  // Only channels 0 and 1 are accepted. A rejected push neither queues nor merges, and the
  // observer does not see it.
  if (channel >= kChannelCount) return;
  {
    QZScopeLocker guard(this);
    auto& ids = _ids[channel];
    if (ids.empty()) {
      ids.push_back(id);
    } else {
      // The oldest id goes first, independently of the repeat test below.
      if (ids.size() >= kMaxQueuedIds) ids.pop_front();
      // Example: the queue holds 3, 5, and id 5 is pushed. The id is not queued again, but its
      // data is still merged below. A pop of that 5 therefore shows the newer values.
      if (ids.empty() || ids.back() != id) ids.push_back(id);
    }
    // The merge runs even when the id was not queued, so a repeated id still refreshes the record.
    if (data) merge(_state[channel], id, *data);
  }
  // The observer is copied as a shared_ptr under its own mutex. A replacement that runs while this
  // push calls it cannot destroy the function in use.
  std::shared_ptr<const PushObserver> observer;
  {
    std::lock_guard<std::mutex> lock(_observerMutex);
    observer = _observer;
  }
  // Called after the queue's lock is released, so the observer may push or pop without deadlocking
  // on it.
  if (observer) (*observer)(channel, id, data);
}

QZPatcherMessageQueue::PushObserver QZPatcherMessageQueue::setPushObserver(PushObserver observer) {
  // An empty function is stored as null, so a later push sees no observer and skips the call.
  auto next = observer ? std::make_shared<const PushObserver>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> lock(_observerMutex);
  std::shared_ptr<const PushObserver> previous = std::exchange(_observer, std::move(next));
  // Hands back a copy of the previous function, or an empty one when none was set.
  return previous ? *previous : PushObserver();
}

std::int32_t QZPatcherMessageQueue::pop(std::int32_t channel, QZPatcherMessage* out) {
  // The channel is signed here, unlike in push; a negative channel reads as empty.
  if (channel < 0 || static_cast<std::uint32_t>(channel) >= kChannelCount) return 0;
  QZScopeLocker guard(this);
  auto& ids = _ids[channel];
  if (ids.empty()) return 0;
  const std::int32_t id = ids.front();
  ids.pop_front();
  // The record is copied only when an id was popped; for an empty channel, out keeps what it had.
  if (out) *out = _state[channel];
  return id;
}

size_t QZPatcherMessageQueue::size(std::int32_t channel) {
  if (channel < 0 || static_cast<std::uint32_t>(channel) >= kChannelCount) return 0;
  QZScopeLocker guard(this);
  return _ids[channel].size();
}

void QZPatcherMessageQueue::reset(std::int32_t channel) {
  if (channel < 0 || static_cast<std::uint32_t>(channel) >= kChannelCount) return;
  QZScopeLocker guard(this);
  _ids[channel].clear();
  // The record goes back to its default values, so fields from a finished run never show in the
  // next one.
  _state[channel] = QZPatcherMessage();
}

namespace {

// The fields of the state record that a message id carries.
enum MergeField : std::uint32_t {
  // One bit per field of QZPatcherMessage. mergedFields combines them and copyFields tests each.
  kAuxValue = 1u << 0,
  kBytesDone = 1u << 1,
  kBytesTotal = 1u << 2,
  kStartTick = 1u << 3,
  kPercent = 1u << 4,
  kSubPercent = 1u << 5,
  kIndex = 1u << 6,
  kCount = 1u << 7,
  kNextPercent = 1u << 8,
  kTransferTotal = 1u << 9,
  kTransferDone = 1u << 10,
  kTransferSpeed = 1u << 11,
  kApplyPercent = 1u << 12,
  kApplyAux = 1u << 13,
  kSpeed = 1u << 14,
  kName = 1u << 15,
  kDetail = 1u << 16,
  kStatus = 1u << 17,
};
// The fields that FileBegin and FileProgress share.
constexpr std::uint32_t kFileFields = kDetail | kIndex | kCount | kBytesDone | kBytesTotal;
constexpr std::uint32_t kTransferFields = kTransferTotal | kTransferDone | kTransferSpeed;
constexpr std::uint32_t kApplyFields = kApplyPercent | kApplyAux | kName;

// Ids without data, and ids outside 1..47, carry nothing.
std::uint32_t mergedFields(std::int32_t id) {
  // Maps each id to the fields it overwrites. Ids that carry only an event, such as Finished,
  // Cancel or the begin and end ids, return 0. With 0, a push with data changes nothing.
  switch (id) {
    case ePatcherMessage_Status:
      return kStatus | kPercent | kNextPercent;
    case ePatcherMessage_SubPercent:
      return kSubPercent;
    // Percent merges into subPercent, the same as SubPercent does.
    case ePatcherMessage_Percent:
      return kSubPercent;
    case ePatcherMessage_FileBegin:
      return kFileFields;
    case ePatcherMessage_AuxValue:
      return kAuxValue;
    case ePatcherMessage_Speed:
      return kSpeed;
    case ePatcherMessage_FileProgress:
      return kFileFields;
    case ePatcherMessage_OverallPercent:
      return kPercent;
    case ePatcherMessage_StartTick:
      return kStartTick;
    case ePatcherMessage_StatusText:
      return kStatus;
    case ePatcherMessage_ItemPercent:
      return kPercent | kIndex | kCount;
    case ePatcherMessage_ItemCount:
      return kIndex | kCount;
    case ePatcherMessage_ItemCountAlt:
      return kIndex | kCount;
    case ePatcherMessage_TotalSize:
      return kBytesTotal;
    case ePatcherMessage_ItemName:
      return kName;
    case ePatcherMessage_ItemNameTotal:
      return kName | kTransferTotal;
    case ePatcherMessage_TransferStats:
      return kTransferFields;
    case ePatcherMessage_ApplyEstimate:
      return kApplyFields;
    case ePatcherMessage_ApplyProgress:
      return kApplyFields;
    case ePatcherMessage_TransferProgressNamed:
      return kTransferFields | kName;
    case ePatcherMessage_TransferProgress:
      return kTransferFields | kName;
    case ePatcherMessage_PackCheckProgress:
      return kIndex | kCount | kName;
    case ePatcherMessage_RepairPackProgress:
      return kIndex | kCount | kName;
    case ePatcherMessage_InstallPackCheck:
      return kIndex | kCount | kName;
    case ePatcherMessage_PackChecked:
      return kSubPercent | kIndex | kCount | kName;
    case ePatcherMessage_AdditionFileDone:
      return kDetail | kSubPercent;
    case ePatcherMessage_ClientVersion:
      return kStatus;
    case ePatcherMessage_DownloadTime:
      // bytesDone is left out of the mask because merge writes it after clamping.
      return kStartTick;  // bytesDone is clamped, see merge
    default:
      return 0;
  }
}

// Copies only the fields whose bit is set in `fields`; every other field of the record keeps its
// value.
void copyFields(QZPatcherMessage& s, const QZPatcherMessage& d, std::uint32_t fields) {
  if (fields & kAuxValue) s.auxValue = d.auxValue;
  if (fields & kBytesDone) s.bytesDone = d.bytesDone;
  if (fields & kBytesTotal) s.bytesTotal = d.bytesTotal;
  if (fields & kStartTick) s.startTick = d.startTick;
  if (fields & kPercent) s.percent = d.percent;
  if (fields & kSubPercent) s.subPercent = d.subPercent;
  if (fields & kIndex) s.index = d.index;
  if (fields & kCount) s.count = d.count;
  if (fields & kNextPercent) s.nextPercent = d.nextPercent;
  if (fields & kTransferTotal) s.transferTotal = d.transferTotal;
  if (fields & kTransferDone) s.transferDone = d.transferDone;
  if (fields & kTransferSpeed) s.transferSpeed = d.transferSpeed;
  if (fields & kApplyPercent) s.applyPercent = d.applyPercent;
  if (fields & kApplyAux) s.applyAux = d.applyAux;
  if (fields & kSpeed) s.speed = d.speed;
  if (fields & kName) s.name = d.name;
  if (fields & kDetail) s.detail = d.detail;
  if (fields & kStatus) s.status = d.status;
}

}  // namespace

void QZPatcherMessageQueue::merge(QZPatcherMessage& s, std::int32_t id, const QZPatcherMessage& d) {
  copyFields(s, d, mergedFields(id));
  // Example: 512 bytes done of 2048 gives 25. The percent is set from the byte counts after
  // copyFields has already taken the file fields.
  if (id == ePatcherMessage_FileProgress && d.bytesTotal != 0) {
    // A total of 0 leaves the percent as it was (no division by zero). More bytes done than the
    // total shows 100: the percent never leaves 0..100, and no value of 2^32 or more is ever
    // converted to 32 bits.
    const double p = static_cast<double>(d.bytesDone) / static_cast<double>(d.bytesTotal) * 100.0;
    const auto truncated = static_cast<std::uint32_t>(p < 100.0 ? p : 100.0);
    // A result that truncates to 0 keeps the previous percent. Example: 1 byte of 1000 gives 0.1,
    // so the percent stays as it was.
    if (truncated != 0) s.percent = static_cast<std::int32_t>(truncated);
  }
  // Clamped against the total already in the record, set by TotalSize or a file id. Example: total
  // 1000 and 1200 done gives 1000. With a total of 0, bytesDone becomes 0.
  if (id == ePatcherMessage_DownloadTime) s.bytesDone = d.bytesDone <= s.bytesTotal ? d.bytesDone : s.bytesTotal;
}
