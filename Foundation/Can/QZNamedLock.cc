/*
 * Registers the lock's address with QZLockRegistry for exactly its lifetime; the spin count is
 * ignored.
 */
#include "Foundation/Can/QZNamedLock.h"

#include "Foundation/Can/QZLockRegistry.h"

QZNamedLock::QZNamedLock(const char* sourceFile, const char* lockName, int /*spinCount*/) {
  QZLockRegistry::getInstance().registerLock(this, sourceFile, lockName);
}

QZNamedLock::~QZNamedLock() { QZLockRegistry::getInstance().unregisterLock(this); }
