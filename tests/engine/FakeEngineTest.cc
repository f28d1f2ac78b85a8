/*
 * Exercises the fake engine that the other engine tests run on. It installs itself as the global
 * Engine while alive, queues UI tasks from any thread until the test drains them, drives delayed
 * tasks and timers from a manual clock, and creates browsers whose frames record scripts and
 * navigation and report to a Client. The tests set all timing through RunPendingTasks,
 * RunMessageLoop/QuitMessageLoop and AdvanceClock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace {

TEST(FakeEngine, InstallsItselfAndRunsTasksInPostingOrderFromAnyThread) {
  // This is declared outside the inner scope so that it outlives the fake and can still be checked
  // after the fake's destructor.
  std::vector<int> order;
  {
    engine::FakeEngine fake;
    EXPECT_EQ(engine::Engine::Get(), &fake);
    // The thread that constructed the fake counts as its UI thread; the worker below does not.
    EXPECT_TRUE(fake.CurrentlyOnUiThread());
    std::thread worker([&] {
      EXPECT_FALSE(fake.CurrentlyOnUiThread());
      // The task captures i by value because the loop variable changes before the tasks run.
      for (int i = 0; i < 3; ++i) fake.PostUiTask([&order, i] { order.push_back(i); });
    });
    worker.join();
    // A task that posts another task makes the count 5: the three worker tasks, this outer task
    // and the inner one it posts. RunPendingTasks therefore also drains tasks posted while it
    // runs.
    fake.PostUiTask([&] { fake.PostUiTask([&] { order.push_back(9); }); });
    EXPECT_EQ(fake.RunPendingTasks(), 5u);
  }
  EXPECT_EQ(engine::Engine::Get(), nullptr);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 9}));
}

TEST(FakeEngine, LoopRunsUntilQuitFromAnotherThread) {
  engine::FakeEngine fake;
  std::atomic<int> ran{0};
  fake.PostUiTask([&] { ++ran; });
  std::thread quitter([&] {
    fake.PostUiTask([&] { ++ran; });
    // The quit may arrive before the loop has run the second task. RunPendingTasks after the join
    // runs any leftover, so the count is 2 either way.
    fake.QuitMessageLoop();
  });
  fake.RunMessageLoop();
  quitter.join();
  fake.RunPendingTasks();
  EXPECT_EQ(ran.load(), 2);
}

TEST(FakeEngine, ManualClockDrivesDelayedTasksAndTimers) {
  engine::FakeEngine fake;
  std::vector<std::string> events;
  fake.PostDelayedUiTask([&] { events.push_back("delayed@" + std::to_string(fake.Now())); }, 25);
  int ticks = 0;
  int id = 0;
  // The lambda captures id by reference and the clock moves only in AdvanceClock. So id holds the
  // real timer id before the first tick can call StopUiTimer.
  id = fake.StartUiTimer(10, [&] {
    events.push_back("tick@" + std::to_string(fake.Now()));
    if (++ticks == 3) fake.StopUiTimer(id);
  });
  // At 9 nothing is due yet; the first tick is at 10.
  fake.AdvanceClock(9);
  EXPECT_TRUE(events.empty());
  // Advancing to 109 fires the events by due time: ticks at 10 and 20, the delayed task at 25,
  // then the tick at 30. Now() inside each callback is that due time, not 109. The third tick
  // stops the timer, so nothing fires at 40 or later.
  fake.AdvanceClock(100);
  EXPECT_EQ(events, (std::vector<std::string>{"tick@10", "tick@20", "delayed@25", "tick@30"}));
  EXPECT_EQ(fake.ActiveTimerCount(), 0u);
  EXPECT_EQ(fake.Now(), 109u);
}

// Logs lifecycle callbacks in order. DoClose returns keep_open, and OnBeforeBrowse returns true,
// which blocks the navigation, for any URL containing "blocked".
class RecordingClient : public engine::Client {
 public:
  void OnAfterCreated(engine::BrowserPtr browser) override { events.push_back("created"); }
  bool DoClose(engine::BrowserPtr) override {
    events.push_back("do-close");
    return keep_open;
  }
  void OnBeforeClose(engine::BrowserPtr) override { events.push_back("before-close"); }
  void OnAddressChange(engine::BrowserPtr, engine::FramePtr, const std::string& url) override {
    events.push_back("address " + url);
  }
  bool OnBeforeBrowse(engine::BrowserPtr, engine::FramePtr, const std::string& url, bool) override {
    return url.find("blocked") != std::string::npos;
  }
  bool keep_open = false;
  std::vector<std::string> events;
};

TEST(FakeEngine, BrowsersRecordScriptsNavigationAndClose) {
  engine::FakeEngine fake;
  auto client = std::make_shared<RecordingClient>();
  engine::WindowInfo info;
  info.frameless = true;
  auto browser = fake.CreateBrowser(info, client, "file:///page/index.html", {}, nullptr);
  ASSERT_TRUE(browser);
  auto frame = browser->GetMainFrame();
  frame->ExecuteJavaScript("setDownloadProgress(1)", frame->GetURL(), 0);
  EXPECT_EQ(fake.last_browser()->main_frame()->script_codes(),
            (std::vector<std::string>{"setDownloadProgress(1)"}));
  EXPECT_TRUE(fake.last_browser()->window_info().frameless);

  frame->LoadURL("https://blocked.example/");
  // The blocked load leaves the URL as it was and adds no address event to the list below.
  EXPECT_EQ(frame->GetURL(), "file:///page/index.html");
  frame->LoadURL("file:///page/other.html");
  EXPECT_EQ(frame->GetURL(), "file:///page/other.html");
  // Only the load that went through counts as history, so back navigation becomes possible.
  EXPECT_TRUE(browser->CanGoBack());

  client->keep_open = true;
  // A non-forced close asks DoClose. With keep_open set, the browser stays and still has its main
  // frame.
  browser->CloseBrowser(false);
  EXPECT_TRUE(browser->GetMainFrame());
  // A forced close does not ask DoClose; the events below contain "do-close" only once. It ends in
  // OnBeforeClose and drops the main frame.
  browser->CloseBrowser(true);
  EXPECT_FALSE(browser->GetMainFrame());
  // A script sent through the frame pointer kept from before the close must not add anything to
  // the client's events.
  frame->ExecuteJavaScript("ignored()", "", 0);
  EXPECT_EQ(client->events,
            (std::vector<std::string>{"created", "address file:///page/index.html",
                                      "address file:///page/other.html", "do-close", "before-close"}));
}

}  // namespace
