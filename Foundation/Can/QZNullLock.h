// The lock interface: init, lock, unlock, destroy. QZNullLock itself does nothing, so code written
// against the interface can run without locking. Thread rules: see each implementation.
#pragma once

#include "Foundation/Noncopyable.h"

class QZNullLock : public qz::Noncopyable {
 public:
  QZNullLock() = default;
  virtual ~QZNullLock() = default;
  virtual void init() {}
  virtual void lock() {}
  virtual void unlock() {}
  virtual void destroy() {}
};
