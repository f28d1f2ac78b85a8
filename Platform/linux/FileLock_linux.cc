/*
 * Takes an exclusive advisory flock on a file, creating it if needed. It polls without blocking
 * until a deadline, and the returned FlockFileLock owns the descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "Platform/FileLock.h"

namespace platform {
namespace {

// How often a waiting caller tries again.
constexpr std::chrono::milliseconds kRetryInterval{20};

class FlockFileLock : public FileLock {
 public:
  explicit FlockFileLock(int fd) : _fd(fd) {}
  ~FlockFileLock() override { ::close(_fd); }  // closing the descriptor releases the lock
  FlockFileLock(const FlockFileLock&) = delete;
  FlockFileLock& operator=(const FlockFileLock&) = delete;

 private:
  int _fd;
};

}  // namespace

FileLockStatus lockFileExclusive(const std::filesystem::path& path, std::uint32_t waitMs,
                                 std::unique_ptr<FileLock>& lock, int& error) {
  // O_NOFOLLOW makes a link at the lock path fail the open instead of locking the link's target.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = errno;
    return FileLockStatus::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock = std::make_unique<FlockFileLock>(fd);
      return FileLockStatus::Locked;
    }
    const int failure = errno;
    // Only contention (EWOULDBLOCK) or an interruption keeps waiting; any other error returns
    // Failed at once.
    if (failure != EWOULDBLOCK && failure != EINTR) {
      ::close(fd);
      error = failure;
      return FileLockStatus::Failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Sleeps no longer than the time left, so waitMs 0 tries once and returns Busy, and waitMs 50
    // sleeps about 20, 20, then 10 ms between tries.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryInterval, deadline - now));
  }
  ::close(fd);
  return FileLockStatus::Busy;
}

}  // namespace platform
