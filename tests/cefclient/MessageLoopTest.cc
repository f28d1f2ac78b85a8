/*
 * These tests cover the two main message loops. The multithreaded loop registers itself as
 * MainMessageLoop::Get(), runs tasks on the thread that built it, and keeps each poster's order.
 * The Std loop hands work and Quit to the engine's loop. RunBounded guards every Run with a
 * watchdog.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/main_message_loop_multithreaded_win.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace {

using client::MainMessageLoop;
using client::MainMessageLoopMultithreadedWin;

// Runs the loop on this thread with a watchdog so that a broken Quit fails instead of hanging.
int RunBounded(MainMessageLoop& loop) {
  // The watchdog polls 1000 times at 10 ms (10 s) and calls Quit itself if Run has not returned.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      ADD_FAILURE() << "the loop did not end within 10 s";
      loop.Quit();
    }
  });
  const int code = loop.Run();
  done = true;
  watchdog.join();
  return code;
}

TEST(MainMessageLoopMultithreaded, RegistersItselfAndKnowsItsThread) {
  {
    MainMessageLoopMultithreadedWin loop;
    EXPECT_EQ(MainMessageLoop::Get(), &loop);
    EXPECT_TRUE(loop.RunsTasksOnCurrentThread());
    std::thread([&] { EXPECT_FALSE(loop.RunsTasksOnCurrentThread()); }).join();
    loop.SetCurrentModelessDialog(42);
    EXPECT_EQ(loop.GetCurrentModelessDialog(), 42u);
  }
  EXPECT_EQ(MainMessageLoop::Get(), nullptr);
}

TEST(MainMessageLoopMultithreaded, TasksPostedBeforeRunComeFirstInOrder) {
  MainMessageLoopMultithreadedWin loop;
  std::vector<int> order;
  loop.PostTask([&] { order.push_back(1); });
  loop.PostClosure([&] {
    order.push_back(2);
    loop.PostTask([&] { order.push_back(4); });  // posted while running: after what is queued
  });
  loop.PostTask([&] { order.push_back(3); });
  // Traced: the queue is 1, 2, 3, Q. Running 2 appends 4, and running Q then appends Quit behind
  // 4, so Quit runs last.
  loop.PostTask([&] { loop.PostTask([&] { loop.Quit(); }); });
  EXPECT_EQ(RunBounded(loop), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainMessageLoopMultithreaded, ManyThreadsPostAndAnotherQuits) {
  MainMessageLoopMultithreadedWin loop;
  // 8 threads times 500 tasks gives 4000. The quitter joins every poster before calling Quit, so
  // all 4000 are queued first.
  constexpr int kThreads = 8;
  constexpr int kTasks = 500;
  std::vector<int> last(kThreads, -1);
  bool in_order = true;
  int ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        loop.PostTask([&, t, i] {
          EXPECT_TRUE(loop.RunsTasksOnCurrentThread());
          if (last[t] != i - 1) in_order = false;  // tasks of one thread keep their order
          last[t] = i;
          ++ran;
        });
      }
    });
  }
  std::thread quitter([&] {
    for (auto& p : posters) p.join();
    loop.Quit();  // from another thread, after every task was posted
  });
  EXPECT_EQ(RunBounded(loop), 0);
  quitter.join();
  EXPECT_EQ(ran, kThreads * kTasks);
  EXPECT_TRUE(in_order);
}

TEST(MainMessageLoopMultithreaded, WorkPostedAfterQuitWaitsForTheNextRun) {
  MainMessageLoopMultithreadedWin loop;
  int ran = 0;
  // A Quit before Run ends the first run at once; the second run then executes both tasks around
  // its Quit.
  loop.Quit();
  RunBounded(loop);
  loop.PostTask([&] { ++ran; });
  loop.Quit();
  loop.PostTask([&] { ++ran; });  // same batch as the quit task: still runs
  RunBounded(loop);
  EXPECT_EQ(ran, 2);
}

TEST(MainMessageLoopStd, UsesTheEnginesLoop) {
  engine::FakeEngine fake;
  client::MainMessageLoopStd loop;
  EXPECT_TRUE(loop.RunsTasksOnCurrentThread());
  int ran = 0;
  loop.PostTask([&] { ++ran; });
  std::thread([&] {
    EXPECT_FALSE(loop.RunsTasksOnCurrentThread());
    loop.PostClosure([&] { ++ran; });
    loop.Quit();
  }).join();
  EXPECT_EQ(RunBounded(loop), 0);
  EXPECT_EQ(ran, 2);
  // The Quit from the other thread reaches the engine exactly once.
  EXPECT_EQ(fake.quit_count(), 1);
}

}  // namespace
