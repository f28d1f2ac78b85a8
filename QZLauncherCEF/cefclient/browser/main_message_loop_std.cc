/*
 * Forwards running, quitting, posting and the thread check to the installed engine's UI loop. With
 * no engine installed, each call does nothing and RunsTasksOnCurrentThread answers false.
 */
#include "QZLauncherCEF/cefclient/browser/main_message_loop_std.h"

#include "QZLauncherCEF/engine/Engine.h"

namespace client {

int MainMessageLoopStd::Run() {
  if (engine::Engine* e = engine::Engine::Get()) e->RunMessageLoop();
  return 0;
}

void MainMessageLoopStd::Quit() {
  if (engine::Engine* e = engine::Engine::Get()) e->QuitMessageLoop();
}

void MainMessageLoopStd::PostTask(Task task) {
  if (engine::Engine* e = engine::Engine::Get()) e->PostUiTask(std::move(task));
}

bool MainMessageLoopStd::RunsTasksOnCurrentThread() const {
  engine::Engine* e = engine::Engine::Get();
  return e && e->CurrentlyOnUiThread();
}

}  // namespace client
