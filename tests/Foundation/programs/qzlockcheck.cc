// qzlockcheck: a program linked the way every real one is (the Foundation library and nothing that
// names the manager objects) that checks the registry holds each manager's named lock exactly once
// when main() starts. Prints one line per lock; exit status 0 when all five are there, else 1.
#include <cstdio>

#include "Foundation/Can/QZLockRegistry.h"

int main() {
  static const char* const kManagerLocks[] = {"AccessManager:mLock", "Access<__TLock>::mLock", "TddManager::mLock",
                                              "SehManager::mLock", "ThreadManager::mLock"};
  const QZLockRegistry& registry = QZLockRegistry::getInstance();
  int missing = 0;
  for (const char* name : kManagerLocks) {
    const size_t count = registry.countByName(name);
    std::printf("%-24s %zu\n", name, count);
    if (count != 1) ++missing;
  }
  return missing == 0 ? 0 : 1;
}
