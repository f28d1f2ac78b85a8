// Process-wide ledger of live named locks: address -> (source file, lock name). Created on first
// use and never destroyed, so locks of static objects can unregister at exit in any order.
// Thread-safe (its own mutex).
#pragma once

#include <cstddef>
#include <string>

class QZLockRegistry {
 public:
  static QZLockRegistry& getInstance();

  void registerLock(const void* address, const char* sourceFile, const char* lockName);
  // Removes every record stored under the address.
  void unregisterLock(const void* address);

  // Read-outs for diagnostics and tests.
  size_t countByName(const std::string& lockName) const;
  size_t countByAddress(const void* address) const;

 private:
  QZLockRegistry();
  struct Impl;
  Impl* _impl;
};
