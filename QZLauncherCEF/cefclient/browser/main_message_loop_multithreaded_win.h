// A message loop of our own for the thread that runs it, used when the engine runs its UI on
// threads of its own ("multi-threaded-message-loop"). Tasks posted before Run wait in the pending
// queue and run, in order, once the loop is running. PostTask pushes under the lock; the loop swaps
// the queue out and runs the tasks with the lock released, so a task may post more.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"

namespace client {

class MainMessageLoopMultithreadedWin : public MainMessageLoop {
 public:
  // The UI thread is the constructing thread.
  MainMessageLoopMultithreadedWin();
  ~MainMessageLoopMultithreadedWin() override;

  // Runs tasks until a Quit task has run (the tasks swapped out with it still run; later ones
  // wait for the next Run). Returns 0.
  int Run() override;
  void Quit() override;
  void PostTask(Task task) override;
  bool RunsTasksOnCurrentThread() const override;
  void SetCurrentModelessDialog(engine::WindowHandle window) override;

  engine::WindowHandle GetCurrentModelessDialog() const;

 private:
  const std::thread::id thread_id_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  engine::WindowHandle current_dialog_ = 0;
  bool quit_ = false;     // set by the quit task on the UI thread
  std::deque<Task> pending_tasks_;
};

}  // namespace client
