// The send queue and its sender thread, with a fake poster.
#include "QZLauncherCEF/environment/TelemetrySendQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QZLauncherCEF/environment/PatchLog.h"
#include "tools/fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Collects what the sender posts.
struct PostRecorder {
  // Guards bodies; arrived is signalled after every recorded post so waitFor can wake as soon as
  // the count is reached.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::wstring> bodies;

  // The lambda captures this, so the recorder must outlive the queue's sender thread; it ignores
  // the abort flag and always answers true.
  TelemetrySendQueue::Poster poster() {
    return [this](const TelemetryRequest& request, const std::atomic<bool>&) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.push_back(request.body);
      }
      // Notifying after the lock is released lets the woken waiter take the mutex at once.
      arrived.notify_all();
      return true;
    };
  }
  // The predicate form rechecks the count after spurious wakeups; false means fewer than count
  // bodies arrived before the timeout.
  bool waitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, timeout, [&] { return bodies.size() >= count; });
  }
  // Returns a copy taken under the lock, so the test can compare while the sender may still
  // append.
  std::vector<std::wstring> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return bodies;
  }
};

TEST(TelemetrySendQueueTest, SendsInOrderAndSkipsRequestsWithoutUrlOrBody) {
  PostRecorder posted;
  // The second argument is the sender's sleep between rounds (the idle test below passes an hour);
  // 1ms keeps this test fast.
  TelemetrySendQueue queue(posted.poster(), 1ms);
  queue.start();
  EXPECT_TRUE(queue.push({L"http://c/logstash", L"1"}));
  // A request with an empty URL or an empty body is still accepted by push; only the poster must
  // never see it.
  EXPECT_TRUE(queue.push({L"", L"no url"}));
  EXPECT_TRUE(queue.push({L"http://c/logstash", L""}));
  EXPECT_TRUE(queue.push({L"http://c/logstash", L"2"}));
  EXPECT_TRUE(queue.push({L"http://c/logstash", L"3"}));
  ASSERT_TRUE(posted.waitFor(3, 5s));
  // Give the sender time to (wrongly) post the skipped ones.
  for (int i = 0; i < 50 && queue.size() > 0; ++i) std::this_thread::sleep_for(5ms);
  // Extra slack after the queue drained, so a skipped request posted late would still show up
  // before stop.
  std::this_thread::sleep_for(20ms);
  queue.stop();
  // Exactly 1, 2, 3 in push order proves first-in-first-out sending and that both skipped requests
  // were dropped.
  EXPECT_EQ(posted.snapshot(), (std::vector<std::wstring>{L"1", L"2", L"3"}));
}

TEST(TelemetrySendQueueTest, FullQueueDropsNewRecordsAndLogsOnce) {
  qztest::TempDir dir;
  // The log goes into the temporary folder so the "send queue full" lines of this test alone can
  // be counted.
  setLogFilePath((dir / "update.log").wstring().c_str());
  PostRecorder posted;
  {
    // The third argument caps the queue at three requests.
    TelemetrySendQueue queue(posted.poster(), 1ms, 3);  // never started: nothing drains
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.push({L"u", std::to_wstring(i)}));
    // Pushes 3 to 9 are refused: seven drops, all counted by droppedCount.
    for (int i = 3; i < 10; ++i) EXPECT_FALSE(queue.push({L"u", std::to_wstring(i)}));
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.droppedCount(), 7u);
  }
  const std::string log = qztest::readFile(dir / "update.log");
  // Resetting the path keeps later tests from writing to this test's log file.
  setLogFilePath(nullptr);
  size_t lines = 0;
  // Searching again from at + 1 counts each occurrence once; seven drops must still give exactly
  // one log line.
  for (auto at = log.find("send queue full"); at != std::string::npos; at = log.find("send queue full", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_TRUE(posted.snapshot().empty());
}

TEST(TelemetrySendQueueTest, StopAbortsAPostInFlightJoinsAndDropsTheRest) {
  std::atomic<bool> posting{false};
  std::atomic<bool> sawAbort{false};
  // Sleeps in 10ms steps for at most 1000 steps (ten seconds) unless the abort flag is raised,
  // records whether it was, and reports failure.
  auto poster = [&](const TelemetryRequest&, const std::atomic<bool>& abort) {
    posting = true;
    // A POST that only ends through its abort flag (bounded so a broken stop cannot hang the test).
    for (int i = 0; i < 1000 && !abort.load(); ++i) std::this_thread::sleep_for(10ms);
    sawAbort = abort.load();
    return false;
  };
  TelemetrySendQueue queue(poster, 1ms);
  queue.start();
  for (int i = 0; i < 5; ++i) queue.push({L"u", L"b"});
  // Waits at most 500 times 2ms, one second, for the sender to enter the poster.
  for (int i = 0; i < 500 && !posting; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(posting.load());

  const auto started = std::chrono::steady_clock::now();
  queue.stop();
  // Finishing within a second, far below the poster's ten-second bound, shows stop raised the
  // abort flag and joined the sender.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_TRUE(sawAbort.load());
  // The four requests still waiting behind the aborted one are discarded, not sent.
  EXPECT_EQ(queue.size(), 0u);
  // After stop the queue refuses new requests.
  EXPECT_FALSE(queue.push({L"u", L"late"}));
  queue.stop();  // again: nothing to do
}

TEST(TelemetrySendQueueTest, StopWakesAnIdleSenderAtOnce) {
  PostRecorder posted;
  TelemetrySendQueue queue(posted.poster(), 1h);  // the sender would sleep for an hour
  queue.start();
  queue.push({L"u", L"never sent"});
  const auto started = std::chrono::steady_clock::now();
  queue.stop();
  // Returning within a second shows stop interrupts the hour-long sleep rather than waiting it
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // The pending request is not flushed by stop.
  EXPECT_TRUE(posted.snapshot().empty());
}

}  // namespace
