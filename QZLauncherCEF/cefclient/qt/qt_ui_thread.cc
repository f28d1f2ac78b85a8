/*
 * Posts work to the application's thread and blocks the caller on a Handover until the work starts
 * and then finishes. The Handover is shared so it outlives a caller that gave up before the posted
 * lambda ran.
 */
#include "QZLauncherCEF/cefclient/qt/qt_ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace client {

namespace {

struct Handover {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool abandoned = false;
  bool done = false;
};

}  // namespace

bool RunOnUiThreadAndWait(const std::function<void()>& work, std::uint32_t start_timeout_ms) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) {
    work();
    return true;
  }
  auto handover = std::make_shared<Handover>();
  QMetaObject::invokeMethod(app, [handover, work] {
    {
      std::lock_guard<std::mutex> lock(handover->mutex);
      // The caller timed out and already returned false, so the work must not run late.
      if (handover->abandoned) return;
      handover->started = true;
    }
    handover->changed.notify_all();
    work();
    {
      std::lock_guard<std::mutex> lock(handover->mutex);
      handover->done = true;
    }
    handover->changed.notify_all();
  }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(handover->mutex);
  // abandoned is set under the same lock the lambda checks, so the work either started before the
  // timeout or never will.
  if (!handover->changed.wait_for(lock, std::chrono::milliseconds(start_timeout_ms),
                                  [&] { return handover->started; })) {
    handover->abandoned = true;
    return false;
  }
  handover->changed.wait(lock, [&] { return handover->done; });
  return true;
}

}  // namespace client
