// The message loop that is the engine's own: run, quit and post go to the engine's UI loop.
#pragma once

#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"

namespace client {

class MainMessageLoopStd : public MainMessageLoop {
 public:
  MainMessageLoopStd() = default;

  int Run() override;
  void Quit() override;
  void PostTask(Task task) override;
  bool RunsTasksOnCurrentThread() const override;
  void SetCurrentModelessDialog(engine::WindowHandle) override {}
};

}  // namespace client
