#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "Platform/FileFlush.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Opens the path with `flags` and runs `sync` on it (again after an interruption). 0 or the errno
// of the failed step.
int syncPath(const char* path, int flags, int (*sync)(int)) {
  const int fd = ::open(path, flags);
  if (fd < 0) return errno;
  int result = 0;
  while (sync(fd) != 0) {
    if (errno == EINTR) continue;
    result = errno;
    break;
  }
  ::close(fd);
  return result;
}

int flushOne(const fs::path& file) { return syncPath(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, ::fdatasync); }

}  // namespace

int flushFolder(const fs::path& folder) {
  return syncPath(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, ::fsync);
}

int flushFiles(const std::vector<fs::path>& files, fs::path* failed) {
  // A few flushes in flight at once let the file system commit them together instead of one
  // journal commit after another.
  constexpr size_t kFlushThreads = 4;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  int firstError = 0;
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      const int rc = flushOne(files[i]);
      if (rc == 0) continue;
      std::lock_guard<std::mutex> lock(mutex);
      if (firstError == 0) {
        firstError = rc;
        if (failed) *failed = files[i];
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    for (size_t i = 1; i < std::min(files.size(), kFlushThreads); ++i) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer helpers than hoped for: the ones started and this thread flush the rest.
  }
  worker();
  for (std::thread& t : pool) t.join();
  return firstError;
}

}  // namespace platform
