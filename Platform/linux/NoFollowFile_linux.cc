#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/NoFollowFile.h"

namespace platform {

namespace {

// Removes what is at path unless it is a regular file or a folder (a link is never followed).
bool removeNonFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

OpenedForWriting openForWriting(const std::string& path, WriteOpen how) {
  OpenedForWriting opened;
  if (path.empty()) {
    opened.error = ENOENT;
    return opened;
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                    (how == WriteOpen::Truncate ? O_TRUNC : O_APPEND);
  opened.linkRemoved = removeNonFile(path);
  // A link planted between the check and the open makes the open fail (ELOOP): removed once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      opened.error = errno;
      if ((opened.error == ELOOP || opened.error == ENXIO) && attempt == 0 && removeNonFile(path)) {
        opened.linkRemoved = true;
        continue;
      }
      return opened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      opened.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      ::close(fd);
      return opened;
    }
    // Only the open needed O_NONBLOCK (a FIFO must not block it); writes to the file block as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    opened.error = 0;
    opened.size = static_cast<std::int64_t>(st.st_size);
    return opened;
  }
  return opened;
}

int changeFileMode(const std::string& path, const std::function<unsigned(unsigned)>& change) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  int result = 0;
  if (::fstat(fd, &st) != 0) result = errno;
  else if (!S_ISREG(st.st_mode)) result = EINVAL;
  else if (::fchmod(fd, static_cast<mode_t>(change(st.st_mode & 07777) & 07777)) != 0) result = errno;
  ::close(fd);
  return result;
}

}  // namespace platform
