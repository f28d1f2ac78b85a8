#include "Platform/linux/HeldFolder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <random>
#include <vector>

#include "Platform/NoFollowFile.h"

namespace platform {

namespace {
std::atomic<bool> g_walkForced{false};
}  // namespace

void useFolderWalkForTest(bool walk) { g_walkForced = walk; }

namespace linuxfs {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// RESOLVE_BENEATH may refuse with EAGAIN while a rename runs anywhere on the system.
constexpr int kBeneathAttempts = 8;

std::vector<std::string> splitPieces(const std::string& path) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string piece = path.substr(start, slash - start);
    if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
    start = slash + 1;
  }
  return pieces;
}

std::string currentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

// path relative to the current folder when it lies inside it; false for an absolute path elsewhere.
bool insideCurrentFolder(const std::string& path, std::string& relative) {
  if (path.empty() || path.front() != '/') {
    relative = path;
    return true;
  }
  std::string current = currentFolder();
  if (current.empty()) return false;
  if (current.back() != '/') current += '/';
  if (path.compare(0, current.size(), current) != 0) return false;
  relative = path.substr(current.size());
  return true;
}

// The folders' pieces opened one by one, each relative to the one before and never through a link.
int walkBeneath(const std::vector<std::string>& folders, size_t count) {
  int fd = ::open(".", kFolderFlags);
  if (fd < 0) return -errno;
  for (size_t k = 0; k < count; ++k) {
    const int next = ::openat(fd, folders[k].c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0) {
      int error = errno;
      struct stat st {};
      // O_PATH | O_NOFOLLOW opens a link itself, which O_DIRECTORY then refuses with ENOTDIR.
      if ((error == ENOTDIR || error == ELOOP) && ::fstatat(fd, folders[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        error = ELOOP;
      }
      ::close(fd);
      return -error;
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

int openat2Beneath(const std::string& folder) {
  open_how how{};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < kBeneathAttempts; ++attempt) {
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof(how));
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EAGAIN && errno != EINTR) return -errno;
  }
  return -EAGAIN;
}

// The folder made of the first `count` pieces, beneath the current folder.
int openBeneath(const std::vector<std::string>& pieces, size_t count) {
  if (!g_walkForced.load()) {
    std::string folder;
    for (size_t k = 0; k < count; ++k) folder += (k ? "/" : "") + pieces[k];
    const int fd = openat2Beneath(folder);
    // Kernels before 5.6 (ENOSYS), filters that refuse the call (EPERM) and a busy system (EAGAIN)
    // fall back to the walk, which holds the same rule.
    if (fd >= 0 || (fd != -ENOSYS && fd != -EPERM && fd != -EAGAIN && fd != -E2BIG)) return fd;
  }
  return walkBeneath(pieces, count);
}

char randomLetter(std::mt19937& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return kLetters[random() % (sizeof(kLetters) - 1)];
}

}  // namespace

HeldFolder HeldFolder::parentOf(const std::string& path) {
  HeldFolder held;
  std::string relative;
  if (!insideCurrentFolder(path, relative)) {
    // An absolute path elsewhere: its folders as the system gives them.
    const size_t slash = path.find_last_of('/');
    held._leaf = path.substr(slash + 1);
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (held._leaf.empty() || held._leaf == "." || held._leaf == "..") {
      held._error = EINVAL;
      return held;
    }
    held._fd = ::open(folder.c_str(), kFolderFlags);
    held._owned = held._fd >= 0;
    if (held._fd < 0) held._error = errno;
    return held;
  }
  const std::vector<std::string> pieces = splitPieces(relative);
  if (pieces.empty()) {
    held._error = relative.empty() ? ENOENT : EINVAL;
    return held;
  }
  for (const std::string& piece : pieces) {
    if (piece == "..") {
      held._error = EXDEV;
      return held;
    }
  }
  held._leaf = pieces.back();
  if (pieces.size() == 1) {
    held._fd = AT_FDCWD;
    return held;
  }
  const int fd = openBeneath(pieces, pieces.size() - 1);
  if (fd < 0) {
    held._error = -fd;
    return held;
  }
  held._fd = fd;
  held._owned = true;
  return held;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : _fd(other._fd), _owned(other._owned), _error(other._error), _leaf(std::move(other._leaf)) {
  other._owned = false;
  other._fd = -1;
}

HeldFolder::~HeldFolder() {
  if (_owned) ::close(_fd);
}

int HeldFolder::openReadable() const { return ::openat(_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int createTempBeside(int folderFd, const std::string& leaf, int flags, std::string& tempName) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = leaf + ".tmp";
    for (int k = 0; k < 6; ++k) tempName += randomLetter(random);
    const int fd = ::openat(folderFd, tempName.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace linuxfs
}  // namespace platform
