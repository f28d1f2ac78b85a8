#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "Foundation/Can/QZLockRegistry.h"
#include "Foundation/Can/QZNamedLock.h"
#include "Foundation/Can/QZNullLock.h"
#include "Foundation/Can/QZScopeLocker.h"
#include "Foundation/Can/QZThreadLock.h"

namespace {

using namespace std::chrono_literals;

// Holds lock on this thread while another thread tries to take it; true when the other thread got
// in within `wait`. The lock is then released and the other thread joined, so nothing hangs.
bool entersWhileHeld(QZNullLock& lock, std::chrono::milliseconds wait) {
  std::promise<void> entered;
  std::future<void> enteredFuture = entered.get_future();
  std::thread other;
  bool gotIn = false;
  {
    QZScopeLocker held(lock);
    other = std::thread([&] {
      QZScopeLocker guard(lock);
      entered.set_value();
    });
    gotIn = enteredFuture.wait_for(wait) == std::future_status::ready;
  }
  other.join();
  return gotIn;
}

TEST(Locks, NullLockNeverBlocks) {
  QZNullLock lock;
  {
    QZScopeLocker a(lock);
    QZScopeLocker b(lock);  // a second guard on the same thread and lock: no effect
  }
  EXPECT_TRUE(entersWhileHeld(lock, 5s)) << "a null lock must not exclude another thread";
}

TEST(Locks, ThreadLockIsReentrantAndExcludesOtherThreads) {
  QZThreadLock lock;
  lock.init();  // idempotent: a second init keeps the lock usable
  {
    QZScopeLocker outer(lock);
    QZScopeLocker inner(lock);  // re-entry on the same thread
  }
  EXPECT_FALSE(entersWhileHeld(lock, 50ms));
}

TEST(Locks, DestroyedLockDoesNothing) {
  QZThreadLock lock;
  lock.destroy();
  lock.destroy();  // twice: still harmless
  lock.unlock();   // releasing what nobody holds: no effect, no crash
  EXPECT_TRUE(entersWhileHeld(lock, 5s)) << "a destroyed lock must not exclude another thread";
  lock.init();  // usable again
  EXPECT_FALSE(entersWhileHeld(lock, 50ms));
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

// Registered before main() without any reference from this program (see also qzlockcheck).
TEST(LockRegistry, ManagerLocksRegisteredAtStartUp) {
  auto& registry = QZLockRegistry::getInstance();
  for (const char* name : {"AccessManager:mLock", "Access<__TLock>::mLock", "TddManager::mLock",
                           "SehManager::mLock", "ThreadManager::mLock"})
    EXPECT_EQ(registry.countByName(name), 1u) << name;
}

}  // namespace
