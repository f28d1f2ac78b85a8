// A recursive mutual-exclusion lock (the same thread may lock it again). Usable from the end of its
// constructor until its destructor. init() is idempotent; init() and destroy() belong to the
// owning thread and must not race with lock()/unlock(). lock()/unlock(): any thread.
#pragma once

#include <mutex>
#include <optional>

#include "Foundation/Can/QZNullLock.h"

class QZThreadLock : public QZNullLock {
 public:
  QZThreadLock() { QZThreadLock::init(); }
  ~QZThreadLock() override { QZThreadLock::destroy(); }

  void init() override {
    if (!_mutex) _mutex.emplace();
  }
  void lock() override {
    if (_mutex) _mutex->lock();
  }
  void unlock() override {
    if (_mutex) _mutex->unlock();
  }
  void destroy() override { _mutex.reset(); }

 private:
  std::optional<std::recursive_mutex> _mutex;
};
