// The headless driver killed with SIGKILL at seeded random points of an install-and-patch run
// (during the downloads and the applies), then run again: the game folder must end byte-identical
// to the latest version every time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DriverProcess.h"
#include "tests/support/FlowTestBase.h"

namespace {

namespace fs = std::filesystem;
using qztest::writeFile;

class KillResumeTest : public qztest::FlowTestBase, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    model.options().latestVersion = 104;
    model.options().installVersion = 101;
    model.options().packBodySize = packBytes();
    buildServer(true);
    if (slowDownloads()) {
      // Slow transfers so that timed kill points fall inside the downloads as well as the applies.
      qztest::HttpFault slow;
      slow.throttleBytesPerSecond = 512 * 1024;
      for (int v = 102; v <= 104; ++v) server.setFault("/patch/" + std::to_string(v) + ".QZP", slow);
      for (int k = 1; k <= model.options().packCount; ++k) {
        server.setFault("/client/" + model.installBuildName() + "/" + model.packFileName(k), slow);
      }
    }
    writeFile(game("config.ini"), "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\nPATCH_URL=" +
                                      server.baseUrl() + "/\n");
    writeFile(game("patcher_version"), "1\n1");
    // A file beside the game folder that no run, killed or not, may change.
    plantOutsideWitnesses();
  }

  virtual size_t packBytes() const { return 96 * 1024; }
  virtual bool slowDownloads() const { return true; }

  // Ends the run once its patch log shows the n-th apply beginning (plus a short delay), so that
  // the kill falls inside an apply. False when the run ended or the line did not come in time.
  bool killDuringApply(pid_t pid, int n, int delayMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::exists(game("update.log"), ec)) {
        const std::string text = read("update.log");
        int seen = 0;
        for (size_t pos = text.find("applyPatch start"); pos != std::string::npos;
             pos = text.find("applyPatch start", pos + 1)) {
          ++seen;
        }
        if (seen >= n) {
          std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
          kill(pid, SIGKILL);
          int status = 0;
          waitpid(pid, &status, 0);
          return true;
        }
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void runAgainAndExpectLatest(const std::string& what) {
    const pid_t second = start("second.out");
    ASSERT_GT(second, 0);
    ASSERT_EQ(wait(second, 60000), 0) << what << "\n" << qztest::readFile(box / "second.out");
    for (const auto& [name, bytes] : model.gameFiles(104)) {
      ASSERT_TRUE(exists(name)) << name;
      EXPECT_TRUE(read(name) == bytes) << name << " differs after " << what;
    }
    expectSentinelUnchanged();
  }

  // Starts the driver in the game folder; its output goes to a file in the sandbox.
  pid_t start(const std::string& outName) {
    return qztest::startDriver(gameDir, {"--yes", "--quiet", "--log"}, box / outName);
  }

  // Waits up to timeoutMs; the exit status, or -1 when it did not end in time (it is then killed).
  int wait(pid_t pid, int timeoutMs) { return qztest::waitProgram(pid, timeoutMs); }
};

TEST_P(KillResumeTest, KilledRunThenRunAgainEndsAtTheLatestVersion) {
  std::mt19937 random(static_cast<unsigned>(GetParam()) * 7919u + 17u);
  // An uninterrupted run takes about 1.3 s here: the points spread over all of it.
  std::uniform_int_distribution<int> delay(30, 1250);
  const int killAfterMs = delay(random);

  const pid_t first = start("first.out");
  ASSERT_GT(first, 0);
  const int firstResult = wait(first, killAfterMs);
  if (firstResult != -1) {
    // The run ended before the kill point: it must have succeeded.
    EXPECT_EQ(firstResult, 0);
  }

  const pid_t second = start("second.out");
  ASSERT_GT(second, 0);
  ASSERT_EQ(wait(second, 60000), 0) << "killed after " << killAfterMs << " ms\n"
                                    << qztest::readFile(box / "second.out");
  for (const auto& [name, bytes] : model.gameFiles(104)) {
    ASSERT_TRUE(exists(name)) << name;
    EXPECT_TRUE(read(name) == bytes) << name << " differs after a kill at " << killAfterMs << " ms";
  }
  expectSentinelUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Seeds, KillResumeTest, testing::Range(1, 11));

// Ctrl-C asks the driver to stop as closing the window does: the run ends with status 1 (or 0
// when it was already done), and the next run completes.
TEST_F(KillResumeTest, InterruptCancelsTheRunAndTheNextRunCompletes) {
  // The interrupt comes once the run asks for its first (throttled) pack: inside the downloads.
  struct Seen {
    std::mutex mutex;
    std::condition_variable asked;
    bool downloading = false;
  };
  auto seen = std::make_shared<Seen>();  // the server's threads may outlive this test's frame
  server.setBeforeResponse([seen](const qztest::HttpRequestRecord& request) {
    if (request.method != "GET" || request.path.rfind("/client/", 0) != 0) return;
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->downloading = true;
    seen->asked.notify_all();
  });
  const pid_t first = start("first.out");
  ASSERT_GT(first, 0);
  {
    std::unique_lock<std::mutex> lock(seen->mutex);
    ASSERT_TRUE(seen->asked.wait_for(lock, std::chrono::seconds(60), [&] { return seen->downloading; }))
        << "the run asked for no pack\n" << qztest::readFile(box / "first.out");
  }
  kill(first, SIGINT);
  EXPECT_EQ(wait(first, 30000), 1) << qztest::readFile(box / "first.out");
  runAgainAndExpectLatest("an interrupt");
}

// Kill points inside the applies: larger packs (so that an apply takes a while), no throttle, and
// the kill sent a seeded few milliseconds after the n-th apply began.
class KillDuringApplyTest : public KillResumeTest {
 protected:
  // Below 2 MiB: larger inputs trip an out-of-bounds read inside the diff library under the address
  // sanitizer when the patch maker builds the fixture.
  size_t packBytes() const override { return 1536 * 1024; }
  bool slowDownloads() const override { return false; }
};

TEST_P(KillDuringApplyTest, KilledInsideAnApplyThenRunAgainEndsAtTheLatestVersion) {
  std::mt19937 random(static_cast<unsigned>(GetParam()) * 104729u + 3u);
  const int n = std::uniform_int_distribution<int>(1, 3)(random);
  const int delayMs = std::uniform_int_distribution<int>(0, 4)(random);
  const pid_t first = start("first.out");
  ASSERT_GT(first, 0);
  const bool killed = killDuringApply(first, n, delayMs);
  if (!killed) {
    EXPECT_EQ(wait(first, 60000), 0);
  }
  if (killed) {
    // Whether the kill fell before the apply's end was logged (for the record; timing decides).
    const std::string text = read("update.log");
    int patched = 0;
    for (size_t pos = text.find("[FLOW] Patched"); pos != std::string::npos; pos = text.find("[FLOW] Patched", pos + 1)) {
      ++patched;
    }
    RecordProperty("killed_inside_apply", patched < n ? 1 : 0);
  }
  runAgainAndExpectLatest("a kill " + std::to_string(delayMs) + " ms into apply " + std::to_string(n));
}

INSTANTIATE_TEST_SUITE_P(Seeds, KillDuringApplyTest, testing::Range(1, 6));

// The driver's exit status tells success from failure: a server without its version file fails
// the run (after the full install), and the next run against a sound server succeeds.
TEST_F(KillResumeTest, DriverExitStatusFollowsTheRunsResult) {
  server.setFault("/client_version", qztest::HttpFault{404});
  const pid_t failing = start("failing.out");
  ASSERT_GT(failing, 0);
  EXPECT_EQ(wait(failing, 60000), 1) << qztest::readFile(box / "failing.out");
  server.clearFaults();
  const pid_t passing = start("passing.out");
  ASSERT_GT(passing, 0);
  EXPECT_EQ(wait(passing, 60000), 0) << qztest::readFile(box / "passing.out");
  EXPECT_TRUE(read("Qzz/qzd00000.meta") == model.metaBytes(104));
}

}  // namespace
