// A recursive lock that records itself, with its source file and name, in QZLockRegistry for its
// lifetime. The spin count has no meaning here and is kept for the callers' sake.
// lock()/unlock(): any thread.
#pragma once

#include <mutex>

#include "Foundation/Noncopyable.h"

class QZNamedLock : public qz::Noncopyable {
 public:
  QZNamedLock(const char* sourceFile, const char* lockName, int spinCount = 4000);
  ~QZNamedLock();

  void lock() { _mutex.lock(); }
  void unlock() { _mutex.unlock(); }

 private:
  std::recursive_mutex _mutex;
};
