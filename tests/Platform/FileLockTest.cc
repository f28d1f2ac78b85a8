#include "Platform/FileLock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tools/fixtures/TempDir.h"

namespace {

using platform::FileLock;
using platform::FileLockStatus;
using platform::lockFileExclusive;

class FileLockTest : public testing::Test {
 protected:
  FileLockStatus take(std::unique_ptr<FileLock>& lock, std::uint32_t waitMs) {
    int error = 0;
    return lockFileExclusive(path, waitMs, lock, error);
  }
  qztest::TempDir dir;
  std::filesystem::path path = dir / "patch.lock";
};

// Two holders in one process exclude each other; the lock goes with its object, and the file stays.
TEST_F(FileLockTest, OneHolderAtATimeUntilReleased) {
  std::unique_ptr<FileLock> first, second;
  ASSERT_EQ(take(first, 0), FileLockStatus::Locked);
  EXPECT_TRUE(std::filesystem::exists(path));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(take(second, 100), FileLockStatus::Busy);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90)) << "waited before giving up";
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_EQ(take(second, 0), FileLockStatus::Locked);
  second.reset();
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A caller that waits gets the lock as soon as the holder lets go within the wait.
TEST_F(FileLockTest, AWaitingCallerGetsTheLockWhenItIsReleased) {
  std::unique_ptr<FileLock> first, second;
  ASSERT_EQ(take(first, 0), FileLockStatus::Locked);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.reset();
  });
  EXPECT_EQ(take(second, 10000), FileLockStatus::Locked);
  releaser.join();
}

// The lock of a process that dies is gone with it.
TEST_F(FileLockTest, AKilledHolderLeavesNoLockBehind) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<FileLock> held;
    int error = 0;
    const char ok = lockFileExclusive(path, 0, held, error) == FileLockStatus::Locked ? '1' : '0';
    (void)!write(pipeFds[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(pipeFds[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  std::unique_ptr<FileLock> lock;
  EXPECT_EQ(take(lock, 0), FileLockStatus::Busy);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(take(lock, 0), FileLockStatus::Locked);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(FileLockTest, AFolderThatCannotHoldTheLockFileFails) {
  std::unique_ptr<FileLock> lock;
  int error = 0;
  EXPECT_EQ(lockFileExclusive(dir / "missing" / "patch.lock", 1000, lock, error), FileLockStatus::Failed);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(lock, nullptr);
}

}  // namespace
