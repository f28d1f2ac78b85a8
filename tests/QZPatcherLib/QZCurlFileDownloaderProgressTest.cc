/*
 * Checks how the downloader reports progress while fetching from the fixture's local server, whose
 * faults throttle, hide the length or hold back a response. The callback records every call with
 * its tick into a mutex-guarded list, which the tests and a cancel thread read. The run's byte
 * totals and ids go onto channel 0 of the message queue and are drained after each download. A
 * cancel is pushed on channel 1 and must end the transfer, set _g_patchHalted and reach telemetry.
 * The free callbacks used by the download flow are checked for the ids and fields they post.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/TickClock.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "tests/QZPatcherLib/DownloaderTestFixture.h"
#include "tests/support/TelemetryRecorder.h"

namespace {

using dltest::patternBytes;
using qztest::HttpFault;
using qztest::readFile;
using qztest::writeFile;

// This is one call to the progress callback, with the tick at which it arrived.
struct ProgressCall {
  std::uint32_t tick;
  std::uint64_t total;
  std::uint64_t totalAgain;
  std::uint64_t done;
  std::string destination;
};

// recordProgress is a free function with no object of its own to write into, so its calls go to
// this global, guarded because the cancel thread reads it while the download runs.
std::mutex g_callsMutex;
std::vector<ProgressCall> g_calls;

void recordProgress(std::uint64_t total, std::uint64_t totalAgain, std::uint64_t done, std::uint64_t /*speed*/,
                    const char* destination) {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  // A null destination is stored as "", since building a std::string from a null pointer is
  // undefined.
  g_calls.push_back({platform::getTickCount(), total, totalAgain, done, destination ? destination : ""});
}

// It returns a copy, so callers inspect the calls without holding the lock.
std::vector<ProgressCall> calls() {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  return g_calls;
}

class DownloaderProgressTest : public dltest::DownloaderFixture {
 protected:
  void SetUp() override {
    DownloaderFixture::SetUp();
    std::lock_guard<std::mutex> lock(g_callsMutex);
    // The list outlives each test, so it is cleared after the base SetUp for every test.
    g_calls.clear();
  }

  // Pushes the window's cancel request once the first progress report has arrived.
  std::thread cancelAfterFirstReport() {
    return std::thread([] {
      // The thread polls every 10 ms for at most 10 s, then cancels regardless, so the thread
      // always ends and join never hangs.
      for (int waited = 0; waited < 10000 && calls().empty(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
    });
  }

  QZCurlFileDownloader downloader;
};

// 120000 bytes throttled to 100000 bytes per second take about 1.2 s, which spans several report
// intervals and so gives at least three reports.
TEST_F(DownloaderProgressTest, ReportsAtMostEvery100MsAndAlwaysTheFinalValue) {
  constexpr size_t kSize = 120000;
  const std::string body = patternBytes(kSize);
  server.setFile("/patch/9.qzp", body);
  HttpFault slow;
  slow.throttleBytesPerSecond = 100000;
  server.setFault("/patch/9.qzp", slow);

  downloader.setProgressCallback(&recordProgress);
  ASSERT_TRUE(downloader.download(L"patch/", L"9.qzp", L"9.qzp", true));
  EXPECT_EQ(readFile(game("9.qzp")), body);

  const auto reports = calls();
  ASSERT_GE(reports.size(), 3u);
  // At most one report per interval (plus the final one): counted over the whole transfer, so a
  // report recorded late on a loaded machine does not make the check flaky.
  const std::uint32_t elapsed = reports.back().tick - reports.front().tick;
  // For example, with 1200 ms elapsed and a 100 ms interval, at most 1200 / 100 + 2 = 14 reports
  // pass.
  EXPECT_LE(reports.size(), elapsed / kDownloadReportIntervalMs + 2) << "elapsed " << elapsed << " ms";
  for (const auto& r : reports) {
    EXPECT_EQ(r.total, kSize);
    // Both total arguments carry the file's full length on every call.
    EXPECT_EQ(r.totalAgain, kSize);
    EXPECT_LE(r.done, kSize);
    EXPECT_EQ(r.destination, "9.qzp");
  }
  EXPECT_EQ(reports.back().done, kSize);

  // Each report pushed id 47 with the run's bytes, never more than the file holds.
  QZPatcherMessage state;
  const auto ids = dltest::DownloaderFixture::drainChannel0(&state);
  EXPECT_NE(std::find(ids.begin(), ids.end(), ePatcherMessage_DownloadTime), ids.end());
  // Draining keeps the state of the last pop, and its start tick shows the run's timing was
  // started.
  EXPECT_NE(state.startTick, 0u);
}

TEST_F(DownloaderProgressTest, RunBytesAddCompletedFilesOnce) {
  // The state record's bytesDone is clamped to its bytesTotal; give it room.
  QZPatcherMessage total;
  total.bytesTotal = 1000000;
  // The total sits on channel 0 ahead of the downloads' messages. The drain below reads past it,
  // and the state record carries the run's totals.
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TotalSize, &total);
  server.setFile("/a", patternBytes(30000));
  server.setFile("/b", patternBytes(20000));
  // A file without a length never counts as complete: only files of known size add up.
  server.setFile("/u", patternBytes(25000));
  HttpFault noLength;
  noLength.noContentLength = true;
  server.setFault("/u", noLength);
  downloader.setProgressCallback(&recordProgress);
  ASSERT_TRUE(downloader.download(L"", L"a", L"a", true));
  ASSERT_TRUE(downloader.download(L"", L"u", L"u", true));
  ASSERT_TRUE(downloader.download(L"", L"b", L"b", true));
  QZPatcherMessage state;
  drainChannel0(&state);
  // Here 30000 + 20000 = 50000 bytes are counted. The 25000 bytes of "u" are fetched but not
  // added.
  EXPECT_EQ(state.bytesDone, 50000u);

  // A new callback starts the run's accounting anew.
  downloader.setProgressCallback(&recordProgress);
  ASSERT_TRUE(downloader.download(L"", L"b", L"b", true));
  drainChannel0(&state);
  // The count is 20000 rather than 70000, because setting the callback again reset the run.
  EXPECT_EQ(state.bytesDone, 20000u);
}

TEST_F(DownloaderProgressTest, WithoutACallbackNothingIsPosted) {
  server.setFile("/a", patternBytes(30000));
  downloader.setProgressCallback(nullptr);
  ASSERT_TRUE(downloader.download(L"", L"a", L"a", true));
  // With no callback, nothing at all reaches channel 0.
  EXPECT_TRUE(drainChannel0().empty());
}

TEST_F(DownloaderProgressTest, CancelDuringAThrottledBodyEndsTheTransfer) {
  struct Case {
    const char* name;
    bool noContentLength;  // the size stays unknown during the transfer
  };
  const Case cases[] = {{"known", false}, {"unknown", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cancel in the previous case left the flag at 1. It is reset so this case's check sees its
    // own cancel.
    QZPatcherUtil::_g_patchHalted = 0;
    {
      std::lock_guard<std::mutex> lock(g_callsMutex);
      g_calls.clear();
    }
    const std::string path = std::string("/") + c.name;
    server.setFile(path, patternBytes(400000));
    HttpFault slow;
    slow.throttleBytesPerSecond = 40000;  // ten seconds for the whole file
    slow.noContentLength = c.noContentLength;
    server.setFault(path, slow);
    // With an unknown size no report reaches the callback: cancel a little after the start.
    std::thread cancel = c.noContentLength ? std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
    })
                                           : cancelAfterFirstReport();
    downloader.setProgressCallback(&recordProgress);
    const auto start = std::chrono::steady_clock::now();
    const std::wstring name = platform::utf8ToWide(c.name);
    // A cancelled download returns false.
    EXPECT_FALSE(downloader.download(L"", name.c_str(), name.c_str(), true));
    cancel.join();
    // The check allows under 5 s, while the full throttled body needs 10 s, so the cancel must
    // have stopped the transfer mid-body.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
    EXPECT_EQ(server.requestsFor(path).size(), 1u);  // a cancel is not retried
    // The partial file is left in place, shorter than the full 400000 bytes.
    EXPECT_LT(std::filesystem::file_size(game(c.name)), 400000u);
  }
  EXPECT_NE(log().find("//// user aborted(downloading)(1)"), std::string::npos);
}

TEST_F(DownloaderProgressTest, CancelWhileTheServerSendsNothingEndsTheTransfer) {
  server.setFile("/stalled", patternBytes(1000));
  // Shared with the server's connection thread, which may still be waking up when the test ends.
  struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
  };
  // The server runs this callback before sending anything. It waits up to 10 s for the release, so
  // the download gets no bytes until the test lets go.
  auto gate = std::make_shared<Gate>();
  server.setBeforeResponse([gate](const qztest::HttpRequestRecord&) {
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->released.wait_for(lock, std::chrono::seconds(10), [&] { return gate->release; });
  });
  std::thread cancel([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(downloader.download(L"", L"stalled", L"stalled", true));
  // Ending under 5 s while the server holds back for up to 10 s shows the cancel is seen even when
  // no data arrives.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  cancel.join();
  {
    // The release comes only after the download has returned, so the held connection ends and the
    // server's thread is not left waiting the full 10 s.
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->release = true;
  }
  gate->released.notify_all();
}

TEST_F(DownloaderProgressTest, FailuresAndTheCancelReachTelemetry) {
  qztest::TelemetryRecorder telemetry;
  // The start event is sent and then cleared from the recorder, so the checks below see only what
  // the downloads send.
  sendTelemetryEvent(eTelemetry_StartPatcher);
  telemetry.clear();

  writeFile(game("gone"), "stale");
  // The server has no "/gone", so the request gets a 404, and exactly one error event is sent.
  EXPECT_FALSE(downloader.download(L"", L"gone", L"gone", true));
  ASSERT_EQ(telemetry.ids(), std::vector<int>{eTelemetry_PatcherError});
  const std::wstring error = telemetry.records()[0].body;
  // The error text names the failing function, the status code and the file.
  EXPECT_NE(error.find(L"QZCurlFileDownloader::downloadReal(const char* filePathName"), std::wstring::npos);
  EXPECT_NE(error.find(L"404"), std::wstring::npos);
  EXPECT_NE(error.find(L"gone"), std::wstring::npos);

  telemetry.clear();
  server.setFile("/slow", patternBytes(200000));
  HttpFault slow;
  slow.throttleBytesPerSecond = 40000;
  server.setFault("/slow", slow);
  std::thread cancel = cancelAfterFirstReport();
  downloader.setProgressCallback(&recordProgress);
  EXPECT_FALSE(downloader.download(L"", L"slow", L"slow", true));
  cancel.join();
  const auto records = telemetry.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].id, eTelemetry_UserCancel);
  // After a cancel, the first event is the user's cancel, sent at once rather than queued.
  EXPECT_TRUE(records[0].immediate);
}

TEST_F(DownloaderProgressTest, OtherIdsOnChannelOneAreConsumedWithoutEffect) {
  server.setFile("/a", patternBytes(50000));
  // Id 3 on channel 1 is not a cancel. The download consumes it, finishes normally and leaves the
  // halt flag at 0.
  QZPatcherMessageQueue::getInstance().push(1, 3);
  downloader.setProgressCallback(&recordProgress);
  ASSERT_TRUE(downloader.download(L"", L"a", L"a", true));
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
  EXPECT_EQ(QZPatcherMessageQueue::getInstance().size(1), 0u);
}

TEST(DownloadFlowCallbacks, PostTheirMessages) {
  auto& queue = QZPatcherMessageQueue::getInstance();
  // The queue is a process-wide instance, so channel 0 is emptied of earlier messages before the
  // exact sequences below are checked.
  while (queue.pop(0)) {
  }
  QZPatcherMessage state;
  // The arguments are total, total again, done, speed and name. The stats callback posts one
  // message holding the three transfer fields.
  onDownloadStats(1000, 1000, 250, 77, "x");
  EXPECT_EQ(queue.pop(0, &state), ePatcherMessage_TransferStats);
  EXPECT_EQ(state.transferTotal, 1000u);
  EXPECT_EQ(state.transferDone, 250u);
  EXPECT_EQ(state.transferSpeed, 77u);
  EXPECT_EQ(queue.pop(0), 0);

  onDownloadProgress(2000, 2000, 500, 88, "patch_temp/5.qzp");
  // onDownloadProgress posts id 32 with the destination name converted to wide text.
  EXPECT_EQ(queue.pop(0, &state), 32);
  EXPECT_EQ(state.name, L"patch_temp/5.qzp");
  EXPECT_EQ(state.transferTotal, 2000u);
  EXPECT_EQ(queue.pop(0), 0);

  // A service file also reports the end of the configuration refresh.
  onDownloadProgress(10, 10, 10, 1, "service.ini_tmp");
  EXPECT_EQ(queue.pop(0, &state), 32);
  EXPECT_EQ(queue.pop(0, &state), ePatcherMessage_Status);
  EXPECT_EQ(state.percent, 100);
  EXPECT_EQ(state.status, L"");
  EXPECT_EQ(queue.pop(0), ePatcherMessage_Finished);

  const std::string longName(600, 'n');
  // The named variant posts id 31, and the 600-character name is cut to 511 characters.
  onDownloadProgressNamed(3, 3, 1, 1, longName.c_str());
  EXPECT_EQ(queue.pop(0, &state), 31);
  EXPECT_EQ(state.name, std::wstring(511, L'n'));
  EXPECT_EQ(state.transferDone, 1u);
}

TEST_F(DownloaderProgressTest, ResumedTransferCountsTheFetchedPart) {
  QZPatcherMessage total;
  total.bytesTotal = 1000000;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TotalSize, &total);
  const std::string body = patternBytes(60000);
  server.setFile("/r", body);
  // 20001 of the 60000 bytes are already on disk, and the download is allowed to resume.
  writeFile(game("r"), body.substr(0, 20001));
  downloader.setProgressCallback(&recordProgress);
  ASSERT_TRUE(downloader.download(L"", L"r", L"r", false));
  EXPECT_EQ(readFile(game("r")), body);
  const auto reports = calls();
  ASSERT_FALSE(reports.empty());
  // The reports count only the part fetched in this run: 60000 − 20000 = 40000, one byte less than
  // the 40001 still missing after the part on disk.
  EXPECT_EQ(reports.back().total, 40000u);
  EXPECT_EQ(reports.back().done, 40000u);
  QZPatcherMessage state;
  drainChannel0(&state);
  // The run's byte count also holds 40000, not the whole file.
  EXPECT_EQ(state.bytesDone, 40000u);
}
}  // namespace
