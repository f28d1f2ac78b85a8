#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Foundation/Can/QZLockRegistry.h"
#include "Foundation/Can/QZNamedLock.h"
#include "Foundation/Can/QZNullLock.h"
#include "Foundation/Can/QZScopeLocker.h"
#include "Foundation/Can/QZThreadLock.h"
#include "Foundation/Can/QzManagers.h"

namespace {

TEST(Locks, NullLockNeverBlocks) {
  QZNullLock lock;
  QZScopeLocker a(lock);
  QZScopeLocker b(lock);  // a second guard on the same thread and lock: no effect, no block
  SUCCEED();
}

TEST(Locks, ThreadLockIsReentrantAndExcludesOtherThreads) {
  QZThreadLock lock;
  lock.init();  // idempotent: a second init keeps the lock usable
  std::atomic<bool> otherEntered{false};
  std::thread other;
  {
    QZScopeLocker outer(lock);
    {
      QZScopeLocker inner(lock);  // re-entry on the same thread
    }
    other = std::thread([&] {
      QZScopeLocker guard(lock);
      otherEntered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherEntered.load());  // still held by this thread
  }
  other.join();
  EXPECT_TRUE(otherEntered.load());
}

TEST(Locks, DestroyedLockDoesNothing) {
  QZThreadLock lock;
  lock.destroy();
  lock.lock();  // no effect once destroyed
  lock.unlock();
  lock.init();  // usable again
  QZScopeLocker guard(lock);
}

TEST(LockRegistry, RecordsLiveNamedLocks) {
  auto& registry = QZLockRegistry::getInstance();
  const size_t before = registry.countByName("TestLock");
  {
    QZNamedLock first("LockTest", "TestLock");
    auto second = std::make_unique<QZNamedLock>("LockTest", "TestLock");
    EXPECT_EQ(registry.countByName("TestLock"), before + 2);
    EXPECT_EQ(registry.countByAddress(&first), 1u);
    second.reset();
    EXPECT_EQ(registry.countByName("TestLock"), before + 1);
    EXPECT_EQ(registry.countByAddress(&first), 1u);
    first.lock();
    first.lock();  // recursive
    first.unlock();
    first.unlock();
  }
  EXPECT_EQ(registry.countByName("TestLock"), before);
}

TEST(LockRegistry, ManagerLocksRegisteredAtStartUp) {
  ASSERT_NE(qz::foundationManagersAnchor(), nullptr);
  auto& registry = QZLockRegistry::getInstance();
  for (const char* name : {"AccessManager:mLock", "Access<__TLock>::mLock", "TddManager::mLock",
                           "SehManager::mLock", "ThreadManager::mLock"})
    EXPECT_EQ(registry.countByName(name), 1u) << name;
}

}  // namespace
