// The two-channel queue between the patch engine and the window: channel 0 carries reports from the
// patch engine to the UI, channel 1 requests from the UI (the cancel, id 16) to the patch engine.
// Each push may carry a record whose fields (those its id carries) are merged into the channel's
// state record; a pop returns the oldest id with a copy of the state record as it is at the pop.
// A channel keeps at most 49 ids (the oldest is dropped) and never queues an id twice in a row.
// Thread-safe: any thread may push or pop; one lock guards both channels.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Foundation/Can/QZThreadLock.h"
#include "QZPatcherLib/QZPatcherMessage.h"

class QZPatcherMessageQueue : public QZThreadLock {
 public:
  static constexpr std::uint32_t kChannelCount = 2;
  static constexpr size_t kMaxQueuedIds = 49;

  QZPatcherMessageQueue() = default;
  ~QZPatcherMessageQueue() override = default;

  // The process-wide queue (built on first use).
  static QZPatcherMessageQueue& getInstance();

  // A channel above 1 is ignored. `data` may be null (the id alone is queued).
  void push(std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data = nullptr);
  // Returns the oldest id of the channel, or 0 when it holds none (out is then left untouched).
  std::int32_t pop(std::int32_t channel, QZPatcherMessage* out = nullptr);

  // Number of ids queued on a channel (0 for an invalid channel).
  size_t size(std::int32_t channel);

  // Forgets a channel's queued ids and clears its state record (a new run starts on a clean one).
  // An invalid channel is ignored.
  void reset(std::int32_t channel);

  // Sees every accepted push (channel 0 or 1) with its id and data (null when none), also a repeated
  // id that was not queued again. Called on the pushing thread after the push, outside the queue's
  // lock, so it may push or pop itself. For tests and diagnostics that must see every message of a
  // run, which a pop may miss once ids are dropped.
  using PushObserver = std::function<void(std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data)>;
  // Installs an observer (an empty function removes it); returns the previous one. A push that runs
  // while the observer is replaced may still call the previous one.
  PushObserver setPushObserver(PushObserver observer);

 private:
  void merge(QZPatcherMessage& state, std::int32_t id, const QZPatcherMessage& data);

  std::deque<std::int32_t> _ids[kChannelCount];
  QZPatcherMessage _state[kChannelCount];
  std::mutex _observerMutex;
  std::shared_ptr<const PushObserver> _observer;
};
