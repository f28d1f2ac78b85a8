/*
 * Tests the queue's push observer: which pushes reach it, that it runs after the queue's lock is
 * released, and how setting a new observer hands back the old one. Each test builds its own queue
 * and records the calls in captured locals.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace {

// One recorded observer call; `detail` is copied because the test reuses and changes the same
// message between pushes.
struct Seen {
  std::uint32_t channel;
  std::int32_t id;
  bool hasData;
  std::wstring detail;
};

TEST(QZPatcherMessageQueueObserver, SeesEveryAcceptedPushIncludingRepeatsThatAreNotQueued) {
  QZPatcherMessageQueue queue;
  std::vector<Seen> seen;
  queue.setPushObserver([&](std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
    seen.push_back({channel, id, data != nullptr, data ? data->detail : L""});
  });
  QZPatcherMessage m;
  m.detail = L"a";
  queue.push(0, 5, &m);
  m.detail = L"b";
  queue.push(0, 5, &m);  // repeated id: not queued again, still merged and observed
  queue.push(1, 16);
  queue.push(2, 3);  // ignored channel: not observed
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].detail, L"a");
  EXPECT_EQ(seen[1].detail, L"b");
  EXPECT_EQ(seen[1].id, 5);
  EXPECT_EQ(seen[2].channel, 1u);
  EXPECT_FALSE(seen[2].hasData);
  EXPECT_EQ(queue.size(0), 1u);
}

TEST(QZPatcherMessageQueueObserver, RunsOutsideTheLockSoOtherThreadsCanUseTheQueue) {
  QZPatcherMessageQueue queue;
  bool otherThreadGotThrough = false;
  queue.setPushObserver([&](std::uint32_t, std::int32_t, const QZPatcherMessage*) {
    // With the queue's lock held here, the other thread's pop would block until the timeout.
    auto pop = std::async(std::launch::async, [&] { return queue.pop(0); });
    // The 5-second wait stops a blocked pop from hanging the test, and getting 9 back shows the id
    // was already queued before the observer ran.
    otherThreadGotThrough = pop.wait_for(std::chrono::seconds(5)) == std::future_status::ready && pop.get() == 9;
  });
  queue.push(0, 9);
  EXPECT_TRUE(otherThreadGotThrough);
}

TEST(QZPatcherMessageQueueObserver, ReplacingReturnsThePreviousAndEmptyRemoves) {
  QZPatcherMessageQueue queue;
  int first = 0, second = 0;
  EXPECT_FALSE(queue.setPushObserver([&](std::uint32_t, std::int32_t, const QZPatcherMessage*) { ++first; }));
  queue.push(0, 1);
  auto previous = queue.setPushObserver([&](std::uint32_t, std::int32_t, const QZPatcherMessage*) { ++second; });
  ASSERT_TRUE(previous);
  previous(0, 1, nullptr);
  queue.push(0, 2);
  queue.setPushObserver({});
  queue.push(0, 3);
  // `first` counts the push of 1 and the direct call through the returned observer; the push of 3,
  // made after the empty observer, reaches neither.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

}  // namespace
