// The UI thread's message loop. One per process: the constructor registers it, the destructor
// clears it; MainMessageLoop::Get returns it (null outside its lifetime).
// Any thread may call PostTask, PostClosure and Quit; everything else runs on the UI thread.
#pragma once

#include <functional>

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

class MainMessageLoop {
 public:
  using Task = std::function<void()>;

  static MainMessageLoop* Get();

  // Runs until Quit; returns the loop's exit code. UI thread.
  virtual int Run() = 0;
  // Ends Run after the tasks posted before this call. Any thread.
  virtual void Quit() = 0;
  // Queues `task` for the UI thread, first in, first out. Any thread.
  virtual void PostTask(Task task) = 0;
  virtual bool RunsTasksOnCurrentThread() const = 0;
  // The modeless dialog whose messages the loop routes first (0 clears it).
  virtual void SetCurrentModelessDialog(engine::WindowHandle window) = 0;
  virtual ~MainMessageLoop();

  void PostClosure(std::function<void()> closure) { PostTask(std::move(closure)); }

  // True on the thread that runs the loop. Without a loop there is no other thread to hop to,
  // so every caller counts as on the main thread. Any thread.
  static bool CurrentlyOnMainThread();

 protected:
  MainMessageLoop();

 private:
  MainMessageLoop(const MainMessageLoop&) = delete;
  MainMessageLoop& operator=(const MainMessageLoop&) = delete;
};

}  // namespace client
