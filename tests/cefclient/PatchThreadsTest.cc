// The patch and cleanup threads of the launcher window against the local patch server: "Patch"
// through StartPatch runs the real patch flow to message 2 and the idle button; repeated requests,
// failed runs, repairs and patch runs exclude each other as the run state says; the window's end
// stops a run and waits for it; a running game holds everything back.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/cefclient/PatchWindowSandbox.h"
#include "tests/support/FakeProcessTable.h"

namespace {

using shelltest::PatchWindowOptions;
using shelltest::PatchWindowSandbox;
using State = client::RootWindowWin::PatchThreadState;

State RunState() { return client::RootWindowWin::GetPatchThreadState(); }

// Holds the server's answers to one path until released (bounded, so a failing test cannot hang).
class AnswerGate {
 public:
  explicit AnswerGate(qztest::LocalHttpServer& server, std::string path) : path_(std::move(path)) {
    server.setBeforeResponse([this](const qztest::HttpRequestRecord& r) {
      if (r.path != path_) return;
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    });
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

// What the page gets when a run starts: the run's button state, then SIZE, FILE, speed and time
// at 0, so that nothing of an earlier run shows under the new run's texts.
const std::vector<std::string> kRunStart = {
    "setPatchButtonState(2)",  "setDownloadFileSizeFull('0.00KB')", "setDownloadFileSizeNow('0.00 B')",
    "setFileDownloadProgress(0)", "setDownloadSpeed('0.00KB/s')",    "setPatchTime('0:00')"};

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(PatchThreads, PatchRunsTheFlowToTheEndAndTheButtonToIdle) {
  PatchWindowSandbox sb;
  sb.window->StartPatch();
  EXPECT_EQ(sb.Scripts().at(0), "setPatchButtonState(2)");
  ASSERT_TRUE(sb.RunToIdle()) << "the run did not end";
  const State state = RunState();
  EXPECT_FALSE(state.patch_started);
  EXPECT_TRUE(state.patch_finished);
  EXPECT_FALSE(state.patch_failed);
  EXPECT_TRUE(sb.GameIsAt(103));
  const auto scripts = sb.Scripts();
  // Progress reached the page on the way, and the end left bar 100, time 0:00 and the idle button.
  EXPECT_GT(std::count_if(scripts.begin(), scripts.end(),
                          [](const std::string& s) { return s.rfind("setMessageText('UI51 (", 0) == 0; }),
            0);
  const std::vector<std::string> finish = {"setDownloadProgress(100)", "setPatchTime('0:00')",
                                           "setDownloadSpeed('0.00KB/s')", "setMessageText('UI3')",
                                           "setMessageText2('UI3',3)", "setPatchButtonState(0)"};
  ASSERT_GE(scripts.size(), finish.size());
  EXPECT_EQ(std::vector<std::string>(scripts.end() - finish.size(), scripts.end()), finish);
  EXPECT_EQ(sb.CountScript("setMessageText2('UI3',3)"), 1u);
}

// The bytes of a SIZE text ("1.50 KB", "2.00MB"); -1 for another text.
double SizeTextBytes(const std::string& call) {
  const size_t open = call.find("('");
  const size_t close = call.rfind("')");
  if (open == std::string::npos || close == std::string::npos || close <= open + 2) return -1;
  const std::string text = call.substr(open + 2, close - open - 2);
  size_t used = 0;
  const double value = std::stod(text, &used);
  std::string unit = text.substr(used);
  unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
  const std::pair<const char*, double> units[] = {
      {"B", 1}, {"KB", 1024}, {"MB", 1024.0 * 1024}, {"GB", 1024.0 * 1024 * 1024}};
  for (const auto& [name, factor] : units) {
    if (unit == name) return value * factor;
  }
  return -1;
}

// On a patch run whose files arrive slowly, SIZE moves while each file downloads (figures between
// the files' ends reach the page), never goes back and never exceeds the total beside it.
TEST(PatchThreads, SizeMovesWhileEachPatchFileDownloads) {
  PatchWindowSandbox sb;
  std::vector<std::uintmax_t> ends = {0};
  for (const char* patch : {"102.QZP", "103.QZP"}) {
    const std::uintmax_t size = std::filesystem::file_size(sb.server_root / "patch" / patch);
    ends.push_back(ends.back() + size);
    qztest::HttpFault slow;
    slow.throttleBytesPerSecond = static_cast<std::int64_t>(std::max<std::uintmax_t>(size * 2, 1024));  // ~0.5 s
    sb.server.setFault(std::string("/patch/") + patch, slow);
  }
  sb.window->StartPatch();
  ASSERT_TRUE(sb.RunToIdle());
  ASSERT_TRUE(sb.GameIsAt(103));

  // Each total SIZE shows (the additional files', then the patch files') starts a figure of its own.
  const auto near = [](double bytes, double expected) { return std::abs(bytes - expected) <= expected * 0.005 + 1; };
  const double patch_total = static_cast<double>(ends.back());
  std::string full_text, seen;
  double full = -1, shown = 0;
  int between = 0;
  for (const std::string& call : sb.Scripts()) {
    if (call.rfind("setDownloadFileSize", 0) == 0) seen += call + " ";
    if (call.rfind("setDownloadFileSizeFull(", 0) == 0 && call != full_text) {
      full_text = call;
      full = SizeTextBytes(call);
      shown = 0;
    }
    if (call.rfind("setDownloadFileSizeNow(", 0) != 0) continue;
    const double now = SizeTextBytes(call);
    ASSERT_GE(now, 0) << call;
    if (now != 0) {
      EXPECT_GE(now, shown) << seen;  // never back (0 only where a download starts)
    }
    EXPECT_LE(now, full * 1.005 + 1) << seen;  // the texts round to two decimals
    shown = now;
    const bool at_an_end = std::any_of(ends.begin(), ends.end(),
                                       [&](std::uintmax_t end) { return near(now, static_cast<double>(end)); });
    if (near(full, patch_total) && !at_an_end) ++between;
  }
  EXPECT_GT(between, 0) << "SIZE moved only at the patch files' ends: " << seen;
  EXPECT_TRUE(near(full, patch_total) && near(shown, patch_total)) << seen;
}

TEST(PatchThreads, PatchTwiceStartsOneRunAndAfterSuccessANewOne) {
  PatchWindowSandbox sb;
  sb.window->StartPatch();
  sb.window->StartPatch();  // at once: the run is under way
  EXPECT_EQ(sb.Scripts(), Joined(kRunStart, {"setPatchButtonState(2)"}));
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_EQ(sb.server.requestCount("GET", "/patch/102.QZP"), 1u);
  const size_t version_checks = sb.server.requestCount("GET", "/client_version");

  sb.ClearScripts();
  sb.window->StartPatch();  // after a success a new run starts (and finds nothing to do)
  EXPECT_EQ(sb.Scripts().at(0), "setPatchButtonState(2)");
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_GT(sb.server.requestCount("GET", "/client_version"), version_checks);
  EXPECT_EQ(sb.server.requestCount("GET", "/patch/102.QZP"), 1u);
  EXPECT_EQ(sb.Scripts().back(), "setPatchButtonState(0)");
  EXPECT_FALSE(RunState().patch_failed);
}

// A failed run (a patch file missing on the server) ends with the failed button state, from which
// the page asks again, and the engine's cause under the status text, both after every message of
// the run; once the server is mended, "Patch" runs again to the latest version and the old cause
// leaves the page.
TEST(PatchThreads, AFailedRunShowsItsCauseAndPatchRunsAgain) {
  PatchWindowSandbox sb;
  sb.server.setFault("/patch/103.QZP", qztest::HttpFault{404});
  sb.window->StartPatch();
  ASSERT_TRUE(sb.RunToIdle());
  State state = RunState();
  EXPECT_FALSE(state.patch_started);
  EXPECT_TRUE(state.patch_finished);
  EXPECT_TRUE(state.patch_failed);
  const std::string cause = "setMessageText2('" + sb.server.baseUrl() + "/patch/103.QZP: HTTP status 404',-2)";
  auto scripts = sb.Scripts();
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(scripts.end() - 2, scripts.end()),
            (std::vector<std::string>{"setPatchButtonState(-2)", cause}));
  EXPECT_GT(sb.CountScript("setMessageText('UI52')"), 0u) << "the failure's status text";
  EXPECT_EQ(sb.CountScript("setPatchButtonState(0)"), 0u);  // a failure is not an end for the page
  EXPECT_EQ(sb.CountScript(cause), 1u);

  sb.server.clearFaults();
  sb.ClearScripts();
  sb.window->StartPatch();
  EXPECT_EQ(sb.Scripts(), Joined({"setMessageText2('',0)"}, kRunStart));  // nothing of the failed run stays
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_TRUE(sb.GameIsAt(103));
  EXPECT_EQ(sb.Scripts().back(), "setPatchButtonState(0)");
  state = RunState();
  EXPECT_FALSE(state.patch_started);
  EXPECT_FALSE(state.patch_failed);
  EXPECT_EQ(sb.shell->config().getExitCode(), 0);
}

// The cause names the address without the user information PATCH_URL carries.
TEST(PatchThreads, AFailuresCauseNeverShowsTheServersCredentials) {
  PatchWindowSandbox sb({.url_user_info = "player:s3cret-pass@"});
  sb.server.setFault("/patch/102.QZP", qztest::HttpFault{404});
  sb.window->StartPatch();
  ASSERT_TRUE(sb.RunToIdle());
  ASSERT_EQ(sb.Scripts().back(), "setMessageText2('" + sb.server.baseUrl() + "/patch/102.QZP: HTTP status 404',-2)");
  for (const std::string& script : sb.Scripts()) EXPECT_EQ(script.find("s3cret"), std::string::npos) << script;
}

// A failed repair ends the same way, and may be tried again (a successful one stays the only one).
TEST(PatchThreads, AFailedRepairShowsItsCauseAndMayBeTriedAgain) {
  PatchWindowSandbox sb;
  sb.server.setFault("/install_client_version", qztest::HttpFault{404});
  sb.window->StartCleanup();
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_FALSE(RunState().cleanup_started);
  auto scripts = sb.Scripts();
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(scripts.end()[-2], "setPatchButtonState(-2)");
  EXPECT_EQ(scripts.back(), "setMessageText2('" + sb.server.baseUrl() + "/install_client_version: HTTP status 404',-2)");

  sb.server.clearFaults();
  sb.ClearScripts();
  sb.window->StartCleanup();
  EXPECT_EQ(sb.Scripts(), Joined({"setMessageText2('',0)"}, kRunStart));  // nothing of the failed run stays
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_EQ(sb.Scripts().back(), "setPatchButtonState(0)");
  EXPECT_TRUE(sb.GameIsAt(103));
  EXPECT_TRUE(RunState().cleanup_started);
}

// A patch log the run cannot write ("update.log" is a folder here) is said on the launcher's
// standard error, and the run goes on.
TEST(PatchThreads, AnUnwritablePatchLogIsSaidInTheLaunchersOwnOutput) {
  PatchWindowSandbox sb;
  std::filesystem::remove(sb.game() / "update.log");
  std::filesystem::create_directory(sb.game() / "update.log");
  testing::internal::CaptureStderr();
  sb.window->StartPatch();
  const bool ended = sb.RunToIdle();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(sb.GameIsAt(103));
  EXPECT_NE(err.find("StonemarrowPatcher32.qze: cannot write update.log in "), std::string::npos) << err;
  EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
}

// A second run in the same window starts from a clean progress state: while it only checks the
// versions (slowly here), no remaining time comes from the first run's byte total, and its end
// shows speed 0.
TEST(PatchThreads, ASecondRunShowsNoFiguresOfTheFirst) {
  PatchWindowSandbox sb;
  sb.window->StartPatch();
  ASSERT_TRUE(sb.RunToIdle());
  ASSERT_TRUE(sb.GameIsAt(103));

  qztest::HttpFault slow;
  slow.throttleBytesPerSecond = 2;
  for (const char* path : {"/client_version", "/patcher_version"}) sb.server.setFault(path, slow);
  sb.ClearScripts();
  sb.window->StartPatch();
  ASSERT_TRUE(sb.RunToIdle());
  const auto scripts = sb.Scripts();
  for (const std::string& script : scripts) {
    if (script.rfind("setPatchTime(", 0) == 0) {
      EXPECT_EQ(script, "setPatchTime('0:00')");
    }
  }
  EXPECT_EQ(scripts.back(), "setPatchButtonState(0)");
  EXPECT_EQ(sb.CountScript("setDownloadSpeed('0.00KB/s')") > 0, true);
}

// "Patch" and "Cleanup" in a tight loop on the UI thread while short runs (an up-to-date game: the
// version check only) start and end: a request never sees half of a run's end, so every "Patch"
// after an end starts a run whose flags stay its own, the repair starts only between runs, no two
// flows meet on the folder (the second would fail on its lock, text 141), and nothing fails.
TEST(PatchThreads, RequestsInATightLoopKeepTheRunsApart) {
  PatchWindowSandbox sb({.client_version = 103});
  size_t requests = 0;
  auto version_checks = [&] { return sb.server.requestCount("GET", "/client_version"); };
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (version_checks() < 100 && std::chrono::steady_clock::now() < stop) {
    sb.window->StartPatch();
    sb.window->StartCleanup();
    ++requests;
    const State state = RunState();
    ASSERT_FALSE(state.cleanup_running && state.patch_started && !state.patch_finished)
        << "a repair and a patch run at once, after " << version_checks() << " version checks";
    sb.window->OnPatchTimer();
    for (const std::string& script : sb.Scripts()) {
      ASSERT_NE(script, "setPatchButtonState(-2)") << "a run failed after " << version_checks() << " version checks";
      ASSERT_NE(script, "setMessageText('UI141')") << "two flows met on the folder";
    }
    sb.ClearScripts();
  }
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_GE(version_checks(), 5u) << requests << " requests";
  const State state = RunState();
  EXPECT_FALSE(state.patch_started);
  EXPECT_TRUE(state.patch_finished);
  EXPECT_FALSE(state.patch_failed);
  EXPECT_TRUE(state.cleanup_started);
  EXPECT_FALSE(state.cleanup_running);
  EXPECT_TRUE(sb.GameIsAt(103));
}

// Whether thread `tid` of this process waits in a futex now, as a thread does that waits for a
// mutex another thread holds (a futex call that wakes others does not count).
bool WaitsInAFutex(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string address, operation;
  if (!(in >> number >> address >> operation) || number != SYS_futex) return false;
  const unsigned long op = std::stoul(operation, nullptr, 16) & FUTEX_CMD_MASK;
  return op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI;
}

// The step a patch run's end takes between its flag changes, for the length of one test (declared
// before the sandbox, so that it goes after the sandbox has stopped the worker).
class ScopedRunEndStep {
 public:
  explicit ScopedRunEndStep(std::function<void()> step) { client::RootWindowWin::SetRunEndStepForTest(std::move(step)); }
  ~ScopedRunEndStep() { client::RootWindowWin::SetRunEndStepForTest({}); }
  ScopedRunEndStep(const ScopedRunEndStep&) = delete;
  ScopedRunEndStep& operator=(const ScopedRunEndStep&) = delete;
};

// A "Patch" that comes while a run's end changes the run flags, the interleaving the tight loop
// above rarely meets, made certain: the first run's end stops in its middle until the request has
// been sent and waits on the run's lock, then lets the request read and change the flags. The
// run the request starts (held at its version check) is seen as under way, and a "Cleanup" during
// it neither starts a repair nor waits for that run on the UI thread; a watchdog lets the run go
// after 3 s, so that such a wait fails the test instead of hanging it.
TEST(PatchThreads, APatchDuringARunsEndStartsARunThatCleanupLeavesAlone) {
  std::mutex mutex;
  std::condition_variable changed;
  bool at_end = false;
  bool request_sent = false;
  const long requester = ::syscall(SYS_gettid);  // this thread sends the request
  ScopedRunEndStep step([&, first = true]() mutable {
    if (!std::exchange(first, false)) return;
    std::unique_lock<std::mutex> lock(mutex);
    at_end = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return request_sent; });
    lock.unlock();
    // The request has reached the run's lock, which this end holds, once its thread waits there
    // (the only lock it meets held on its way).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!WaitsInAFutex(requester) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  });
  PatchWindowSandbox sb({.client_version = 103});  // an up-to-date game: a run is its version check
  sb.window->StartPatch();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return at_end; })) << "the run did not end";
  }
  std::optional<AnswerGate> gate;
  gate.emplace(sb.server, "/client_version");  // the first run has had its answer
  {
    std::lock_guard<std::mutex> lock(mutex);
    request_sent = true;
    changed.notify_all();
  }
  sb.window->StartPatch();
  // The request started the next run or, refused while the first was still under way, is sent again.
  ASSERT_TRUE(sb.RunUntil(
      [&] {
        if (sb.server.requestCount("GET", "/client_version") >= 2) return true;
        if (!RunState().patch_started) sb.window->StartPatch();
        return false;
      },
      20000))
      << "no second run";
  ASSERT_TRUE(gate->WaitHeld());
  const State during = RunState();
  EXPECT_TRUE(during.patch_started && !during.patch_finished) << "the second run is not seen as under way";

  std::promise<void> cleanup_returned;
  std::atomic<bool> watchdog_fired{false};
  std::thread watchdog([&, returned = cleanup_returned.get_future()] {
    if (returned.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return;
    watchdog_fired = true;
    gate->Open();
  });
  sb.ClearScripts();
  sb.window->StartCleanup();
  cleanup_returned.set_value();
  watchdog.join();
  EXPECT_FALSE(watchdog_fired.load()) << "Cleanup waited on the UI thread for the running patch";
  EXPECT_FALSE(RunState().cleanup_started);
  EXPECT_TRUE(sb.Scripts().empty());

  gate->Open();
  ASSERT_TRUE(sb.RunToIdle());
  const State after = RunState();
  EXPECT_FALSE(after.patch_started);
  EXPECT_TRUE(after.patch_finished);
  EXPECT_FALSE(after.patch_failed);
  EXPECT_FALSE(after.cleanup_started);
  EXPECT_EQ(sb.server.requestCount("GET", "/client_version"), 2u);
  EXPECT_TRUE(sb.GameIsAt(103));
}

// Silent mode: with nobody to see the window, a failed patch run and a failed full install both end
// the launcher with exit code 1.
void ExpectSilentFailureEndsTheLauncher(int client_version, const char* failing_path) {
  PatchWindowSandbox sb({.client_version = client_version});
  sb.shell->config().setSilentMode(true);
  sb.server.setFault(failing_path, qztest::HttpFault{404});
  sb.window->StartPatch();
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_TRUE(RunState().patch_failed);
  ASSERT_TRUE(sb.RunUntil([&] { return sb.window->GetWindowHandle() == 0; }, 5000)) << "the window stayed";
  EXPECT_EQ(sb.shell->config().getExitCode(), 1);
}

TEST(PatchThreads, InSilentModeAFailedRunEndsTheLauncher) { ExpectSilentFailureEndsTheLauncher(101, "/client_version"); }

TEST(PatchThreads, InSilentModeAFailedFullInstallEndsTheLauncher) {
  ExpectSilentFailureEndsTheLauncher(0, "/install_client_version");
}

TEST(PatchThreads, RepairAndPatchNeverRunTogether) {
  PatchWindowSandbox sb;
  // The repair's first answer waits, so it is still running when "Patch" comes.
  AnswerGate gate(sb.server, "/install_client_version");
  sb.window->StartCleanup();
  EXPECT_EQ(sb.Scripts(), kRunStart);
  ASSERT_TRUE(gate.WaitHeld());
  EXPECT_TRUE(RunState().cleanup_running);

  sb.ClearScripts();
  sb.window->StartPatch();  // refused: the repair writes the folder
  EXPECT_EQ(sb.Scripts(), std::vector<std::string>{"setPatchButtonState(2)"});
  EXPECT_FALSE(RunState().patch_started);
  sb.window->StartCleanup();  // one repair per process
  EXPECT_EQ(sb.Scripts().size(), 1u);

  gate.Open();
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_EQ(sb.Scripts().back(), "setPatchButtonState(0)");
  EXPECT_TRUE(sb.GameIsAt(103));  // the repair ends with a patch run
  const State state = RunState();
  EXPECT_TRUE(state.cleanup_started);
  EXPECT_FALSE(state.cleanup_running);
  EXPECT_FALSE(state.patch_started);

  sb.ClearScripts();
  sb.window->StartCleanup();  // still one per process, also after its end
  EXPECT_TRUE(sb.Scripts().empty());
  sb.window->StartPatch();  // the repair has ended: a patch may run now
  EXPECT_EQ(sb.Scripts(), kRunStart);
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_FALSE(RunState().patch_failed);
}

TEST(PatchThreads, CleanupDuringAPatchRunDoesNothing) {
  PatchWindowSandbox sb;
  AnswerGate gate(sb.server, "/patch/102.QZP");
  sb.window->StartPatch();
  ASSERT_TRUE(gate.WaitHeld());
  sb.ClearScripts();
  sb.window->StartCleanup();
  EXPECT_TRUE(sb.Scripts().empty());
  EXPECT_FALSE(RunState().cleanup_started);
  gate.Open();
  ASSERT_TRUE(sb.RunToIdle());
  EXPECT_FALSE(RunState().cleanup_started);
  EXPECT_TRUE(sb.GameIsAt(103));
}

// Closing the window during a run asks the flow to stop and waits for it: the transfer that never
// gets an answer ends within about a second, and nothing of the run is left afterwards.
TEST(PatchThreads, ClosingTheWindowStopsTheRunAndWaitsForIt) {
  PatchWindowSandbox sb;
  qztest::HttpFault never;
  never.neverAnswerMethod = "*";
  sb.server.setFault("/client_version", never);
  sb.server.setFault("/patcher_version", never);
  sb.window->StartPatch();
  ASSERT_TRUE(sb.RunUntil([&] {
    return !sb.server.requestsFor("/client_version").empty() || !sb.server.requestsFor("/patcher_version").empty();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the transfer waits for its answer

  const auto start = std::chrono::steady_clock::now();
  sb.window->Close(true);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  const State state = RunState();
  EXPECT_TRUE(state.patch_finished);  // the worker has ended
  EXPECT_TRUE(state.patch_failed);
  EXPECT_EQ(QZPatcherMessageQueue::getInstance().size(1), 0u);  // no cancel left for a later run
  EXPECT_EQ(sb.window->GetWindowHandle(), 0u);
}

// A running game (and the QA override that ignores it) for "Patch", "Cleanup" and "ClientCheck";
// the row that lets the repair start comes last (one repair per process).
TEST(PatchThreads, ARunningGameHoldsPatchAndRepairBack) {
  struct Row {
    const char* qa_test;
    const char* already_run;
    bool runs;
  } rows[] = {
      {"", "alreadyRun( 1)", false},
      {"ignoreRunningGame = 0\n", "alreadyRun( 1)", false},
      {"ignoreRunningGame = 1\n", "alreadyRun( 0)", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.qa_test);
    PatchWindowSandbox sb({.qa_test = row.qa_test});
    qztest::ScopedFakeProcessTable table;
    table->processes = {{77, "bash"}, {78, "Stonemarrow64.exe"}};
    sb.window->CheckClientRunning();
    EXPECT_EQ(sb.Scripts(), std::vector<std::string>{row.already_run});
    sb.ClearScripts();
    sb.window->StartCleanup();
    EXPECT_EQ(RunState().cleanup_started, row.runs);
    sb.window->StopWorker();
    if (!row.runs) {
      EXPECT_TRUE(sb.Scripts().empty());
      sb.window->StartPatch();
      EXPECT_EQ(sb.Scripts(), std::vector<std::string>{"setPatchButtonState(0)"});
      EXPECT_FALSE(RunState().patch_started);
    }
    EXPECT_TRUE(table->terminated.empty());
  }
}

}  // namespace
