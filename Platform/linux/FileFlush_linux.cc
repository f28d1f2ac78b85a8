#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "Platform/FileFlush.h"
#include "Platform/MachineInfo.h"
#include "Platform/NoFollowFile.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Flushes or removals in flight at once: the disk sees them together instead of one after another.
constexpr size_t kParallelSteps = 8;
// From this many files on, the file system is flushed once (syncfs) instead of every file on its
// own: one pass over everything that is dirty and one cache flush of the disk, instead of one
// inode write and one cache flush per file.
constexpr size_t kFlushFileSystemFrom = 64;
// The first kernel whose syncfs reports write-back errors (those of the file system that the
// caller's descriptor has not seen yet); older ones answer 0 regardless.
constexpr int kSyncfsErrorsMajor = 5;
constexpr int kSyncfsErrorsMinor = 8;

// Reads the leading decimal number of `text`, moving past it; -1 when there is none.
int leadingNumber(std::string_view& text) {
  int value = -1;
  size_t used = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9' && value < 100000) {
    value = (value < 0 ? 0 : value * 10) + (text[used] - '0');
    ++used;
  }
  text.remove_prefix(used);
  return value;
}

// The running kernel's release, read once.
const std::string& kernelRelease() {
  static const std::string release = readKernelInfo().release;
  return release;
}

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

constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;

int flushOne(const fs::path& file) { return syncPath(file.c_str(), kFileFlags, ::fdatasync); }

// Starts writing the file's data back without waiting for it. 0 or the errno of the open.
int startWriteBack(const fs::path& file, dev_t* device) {
  const int fd = ::open(file.c_str(), kFileFlags);
  if (fd < 0) return errno;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  struct stat st {};
  if (device && ::fstat(fd, &st) == 0) *device = st.st_dev;
  ::close(fd);
  return 0;
}

// Runs step(i) for every i below count on up to kParallelSteps threads (this one included). The
// first failure (errno) is returned and its index stored in *failedIndex.
template <typename Step>
int runInParallel(size_t count, Step step, size_t* failedIndex) {
  std::atomic<size_t> next{0};
  std::mutex mutex;
  int firstError = 0;
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      const int rc = step(i);
      if (rc == 0) continue;
      std::lock_guard<std::mutex> lock(mutex);
      if (firstError == 0) {
        firstError = rc;
        *failedIndex = i;
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    for (size_t i = 1; i < std::min(count, kParallelSteps); ++i) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer helpers than hoped for: the ones started and this thread do the rest.
  }
  worker();
  for (std::thread& t : pool) t.join();
  return firstError;
}

}  // namespace

int flushFolder(const fs::path& folder) {
  return syncPath(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, ::fsync);
}

int flushFiles(const std::vector<fs::path>& files, fs::path* failed) {
  size_t failedIndex = 0;
  // Every file's write-back starts first, so that the disk works on all of them while they are
  // waited for.
  std::vector<dev_t> devices(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (const int rc = startWriteBack(files[i], &devices[i]); rc != 0) {
      if (failed) *failed = files[i];
      return rc;
    }
  }
  if (!flushesWholeFileSystem(files.size(), kernelRelease())) {
    const int rc = runInParallel(files.size(), [&](size_t i) { return flushOne(files[i]); }, &failedIndex);
    if (rc != 0 && failed) *failed = files[failedIndex];
    return rc;
  }
  // One flush per file system the files lie on (syncfs reports write-back errors of the file
  // system that the caller has not seen yet).
  std::map<dev_t, size_t> firstOnDevice;
  for (size_t i = 0; i < files.size(); ++i) firstOnDevice.emplace(devices[i], i);
  for (const auto& [device, i] : firstOnDevice) {
    if (const int rc = syncPath(files[i].c_str(), kFileFlags, ::syncfs); rc != 0) {
      if (failed) *failed = files[i];
      return rc;
    }
  }
  return 0;
}

bool flushesWholeFileSystem(size_t fileCount, std::string_view release) {
  if (fileCount < kFlushFileSystemFrom) return false;
  const int major = leadingNumber(release);
  if (major < 0) return false;
  if (major != kSyncfsErrorsMajor) return major > kSyncfsErrorsMajor;
  if (release.empty() || release.front() != '.') return false;
  release.remove_prefix(1);
  return leadingNumber(release) >= kSyncfsErrorsMinor;
}

int removeFiles(const std::vector<fs::path>& files, fs::path* failed) {
  size_t failedIndex = 0;
  const int rc = runInParallel(
      files.size(),
      [&](size_t i) {
        // Reached without a link on the way (Platform/NoFollowFile.h): a folder swapped for a link
        // meanwhile removes nothing outside.
        const int error = removeFileEntry(files[i].string());
        return error == ENOENT ? 0 : error;
      },
      &failedIndex);
  if (rc != 0 && failed) *failed = files[failedIndex];
  return rc;
}

}  // namespace platform
