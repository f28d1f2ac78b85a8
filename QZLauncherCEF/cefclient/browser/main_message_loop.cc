/*
 * Holds the one registered message loop in an atomic pointer that the first constructor claims and
 * its destructor releases.
 */
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"

#include <atomic>

#include "Foundation/QZAssert.h"

namespace client {

namespace {
std::atomic<MainMessageLoop*> g_main_message_loop{nullptr};
}

MainMessageLoop::MainMessageLoop() {
  MainMessageLoop* expected = nullptr;
  const bool first = g_main_message_loop.compare_exchange_strong(expected, this);
  QZ_CHECK_REPORT("MainMessageLoop", first, "one main message loop per process", false);
}

MainMessageLoop::~MainMessageLoop() {
  MainMessageLoop* expected = this;
  // Cleared only while it still holds this loop, so a rejected second loop cannot unregister the
  // first.
  g_main_message_loop.compare_exchange_strong(expected, nullptr);
}

MainMessageLoop* MainMessageLoop::Get() { return g_main_message_loop.load(); }

bool MainMessageLoop::CurrentlyOnMainThread() {
  MainMessageLoop* loop = Get();
  return !loop || loop->RunsTasksOnCurrentThread();
}

}  // namespace client
