/*
 * Runs posted tasks on the constructing thread using a mutex-guarded deque and a condition
 * variable. PostTask appends and wakes the loop, and Run waits, swaps the whole queue out and runs
 * it unlocked. Quit is itself a task that sets quit_.
 */
#include "QZLauncherCEF/cefclient/browser/main_message_loop_multithreaded_win.h"

namespace client {

MainMessageLoopMultithreadedWin::MainMessageLoopMultithreadedWin()
    : thread_id_(std::this_thread::get_id()) {}

MainMessageLoopMultithreadedWin::~MainMessageLoopMultithreadedWin() = default;

int MainMessageLoopMultithreadedWin::Run() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Reset on entry, so a loop that was quit can run again.
    quit_ = false;
  }
  for (;;) {
    std::deque<Task> batch;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return quit_ || !pending_tasks_.empty(); });
      // Work posted after the quit task stays queued for a later Run.
      if (quit_) break;
      batch.swap(pending_tasks_);
    }
    while (!batch.empty()) {
      Task task = std::move(batch.front());
      batch.pop_front();
      if (task) task();
    }
  }
  return 0;
}

void MainMessageLoopMultithreadedWin::Quit() {
  // A task, so the loop ends after the work posted before it.
  PostTask([this] {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  });
}

void MainMessageLoopMultithreadedWin::PostTask(Task task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_tasks_.push_back(std::move(task));
  }
  // Notified after the lock is released, so the woken loop can take the lock at once.
  wake_.notify_one();
}

bool MainMessageLoopMultithreadedWin::RunsTasksOnCurrentThread() const {
  return std::this_thread::get_id() == thread_id_;
}

void MainMessageLoopMultithreadedWin::SetCurrentModelessDialog(engine::WindowHandle window) {
  std::lock_guard<std::mutex> guard(lock_);
  current_dialog_ = window;
}

engine::WindowHandle MainMessageLoopMultithreadedWin::GetCurrentModelessDialog() const {
  std::lock_guard<std::mutex> guard(lock_);
  return current_dialog_;
}

}  // namespace client
