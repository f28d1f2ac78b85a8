#include "QZPatcherLib/QZPatcherMessageQueue.h"

#include "Foundation/Can/QZScopeLocker.h"

#include <utility>

namespace QZPatcherUtil {
std::atomic<int> _g_patchHalted{0};
}

QZPatcherMessageQueue& QZPatcherMessageQueue::getInstance() {
  static QZPatcherMessageQueue instance;
  return instance;
}

void QZPatcherMessageQueue::push(std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
  if (channel >= kChannelCount) return;
  {
    QZScopeLocker guard(this);
    auto& ids = _ids[channel];
    if (ids.empty()) {
      ids.push_back(id);
    } else {
      // The oldest id goes first, independently of the repeat test below.
      if (ids.size() >= kMaxQueuedIds) ids.pop_front();
      if (ids.empty() || ids.back() != id) ids.push_back(id);
    }
    if (data) merge(_state[channel], id, *data);
  }
  std::shared_ptr<const PushObserver> observer;
  {
    std::lock_guard<std::mutex> lock(_observerMutex);
    observer = _observer;
  }
  if (observer) (*observer)(channel, id, data);
}

QZPatcherMessageQueue::PushObserver QZPatcherMessageQueue::setPushObserver(PushObserver observer) {
  auto next = observer ? std::make_shared<const PushObserver>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> lock(_observerMutex);
  std::shared_ptr<const PushObserver> previous = std::exchange(_observer, std::move(next));
  return previous ? *previous : PushObserver();
}

std::int32_t QZPatcherMessageQueue::pop(std::int32_t channel, QZPatcherMessage* out) {
  if (channel < 0 || static_cast<std::uint32_t>(channel) >= kChannelCount) return 0;
  QZScopeLocker guard(this);
  auto& ids = _ids[channel];
  if (ids.empty()) return 0;
  const std::int32_t id = ids.front();
  ids.pop_front();
  if (out) *out = _state[channel];
  return id;
}

size_t QZPatcherMessageQueue::size(std::int32_t channel) {
  if (channel < 0 || static_cast<std::uint32_t>(channel) >= kChannelCount) return 0;
  QZScopeLocker guard(this);
  return _ids[channel].size();
}

void QZPatcherMessageQueue::merge(QZPatcherMessage& s, std::int32_t id, const QZPatcherMessage& d) {
  auto fileFields = [&] {
    s.detail = d.detail;
    s.index = d.index;
    s.count = d.count;
    s.bytesDone = d.bytesDone;
    s.bytesTotal = d.bytesTotal;
  };
  auto transferFields = [&] {
    s.transferTotal = d.transferTotal;
    s.transferDone = d.transferDone;
    s.transferSpeed = d.transferSpeed;
  };
  switch (id) {
    case 1:
      s.status = d.status;
      s.percent = d.percent;
      s.nextPercent = d.nextPercent;
      break;
    case 3:
    case 4:
      s.subPercent = d.subPercent;
      break;
    case 5:
      fileFields();
      break;
    case 6:
      s.auxValue = d.auxValue;
      break;
    case 7:
      s.speed = d.speed;
      break;
    case 8: {
      fileFields();
      // A total of 0 leaves the percent as it was (no division by zero). More bytes done than the
      // total shows 100: the percent never leaves 0..100, and no value of 2^32 or more is ever
      // converted to 32 bits.
      if (d.bytesTotal != 0) {
        const double p = static_cast<double>(d.bytesDone) / static_cast<double>(d.bytesTotal) * 100.0;
        const auto truncated = static_cast<std::uint32_t>(p < 100.0 ? p : 100.0);
        if (truncated != 0) s.percent = static_cast<std::int32_t>(truncated);
      }
      break;
    }
    case 9:
      s.percent = d.percent;
      break;
    case 10:
      s.startTick = d.startTick;
      break;
    case 11:
    case 42:
      s.status = d.status;
      break;
    case 13:
      s.percent = d.percent;
      s.index = d.index;
      s.count = d.count;
      break;
    case 14:
    case 15:
      s.index = d.index;
      s.count = d.count;
      break;
    case 19:
      s.bytesTotal = d.bytesTotal;
      break;
    case 20:
      s.name = d.name;
      break;
    case 21:
      s.name = d.name;
      s.transferTotal = d.transferTotal;
      break;
    case 22:
      transferFields();
      break;
    case 25:
    case 28:
      s.applyPercent = d.applyPercent;
      s.applyAux = d.applyAux;
      s.name = d.name;
      break;
    case 31:
    case 32:
      transferFields();
      s.name = d.name;
      break;
    case 33:
    case 34:
    case 37:
      s.index = d.index;
      s.count = d.count;
      s.name = d.name;
      break;
    case 38:
      s.subPercent = d.subPercent;
      s.index = d.index;
      s.count = d.count;
      s.name = d.name;
      break;
    case 40:
      s.detail = d.detail;
      s.subPercent = d.subPercent;
      break;
    case 47:
      s.startTick = d.startTick;
      s.bytesDone = d.bytesDone <= s.bytesTotal ? d.bytesDone : s.bytesTotal;
      break;
    default:  // ids without data, and ids outside 1..47
      break;
  }
}
