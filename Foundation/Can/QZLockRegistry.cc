/*
 * Keeps a mutex-guarded multimap from lock address to source file and name; each call reads or
 * changes it under that one mutex.
 */
#include "Foundation/Can/QZLockRegistry.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

struct QZLockRegistry::Impl {
  struct Record {
    std::string sourceFile;
    std::string lockName;
    std::array<std::uint32_t, 6> reserved{};
  };
  mutable std::mutex mutex;
  // A multimap: registering one address twice keeps two records, and countByAddress gives 2 until
  // unregisterLock erases both.
  std::unordered_multimap<const void*, Record> records{8};
};

QZLockRegistry::QZLockRegistry() : _impl(new Impl) { _impl->records.max_load_factor(1.0f); }

QZLockRegistry& QZLockRegistry::getInstance() {
  static QZLockRegistry* instance = new QZLockRegistry;  // never destroyed
  return *instance;
}

void QZLockRegistry::registerLock(const void* address, const char* sourceFile, const char* lockName) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  // Null strings are stored as empty ones, so countByName("") also counts unnamed locks.
  _impl->records.emplace(address, Impl::Record{sourceFile ? sourceFile : "", lockName ? lockName : "", {}});
}

void QZLockRegistry::unregisterLock(const void* address) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->records.erase(address);
}

size_t QZLockRegistry::countByName(const std::string& lockName) const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  size_t n = 0;
  // A linear scan, as names are not indexed.
  for (const auto& [address, record] : _impl->records)
    if (record.lockName == lockName) ++n;
  return n;
}

size_t QZLockRegistry::countByAddress(const void* address) const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->records.count(address);
}
