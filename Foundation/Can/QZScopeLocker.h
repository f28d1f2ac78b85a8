// Holds any QZNullLock for the guard's lifetime.
#pragma once

#include "Foundation/Can/QZNullLock.h"

class QZScopeLocker {
 public:
  explicit QZScopeLocker(QZNullLock& lock) : _lock(&lock) { _lock->lock(); }
  // The pointer form accepts null and then locks and unlocks nothing.
  explicit QZScopeLocker(QZNullLock* lock) : _lock(lock) {
    if (_lock) _lock->lock();
  }
  virtual ~QZScopeLocker() {
    if (_lock) _lock->unlock();
  }
  QZScopeLocker(const QZScopeLocker&) = delete;
  QZScopeLocker& operator=(const QZScopeLocker&) = delete;

 private:
  // Not owned; the lock must outlive the guard, which unlocks it on destruction.
  QZNullLock* _lock;
};
