#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Platform/NoFollowFile.h"
#include "Platform/linux/HeldFolder.h"

namespace platform {

using linuxfs::HeldFolder;

namespace {

constexpr int kOpenAttempts = 4;
constexpr size_t kCopyBlockBytes = 1 << 20;

// Removes what is at leaf unless it is a regular file or a folder (a link is never followed).
bool removeNonFile(const HeldFolder& folder) {
  struct stat st {};
  if (::fstatat(folder.fd(), folder.leaf(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode) ||
      S_ISDIR(st.st_mode)) {
    return false;
  }
  return ::unlinkat(folder.fd(), folder.leaf(), 0) == 0;
}

int copyBytes(int from, int to) {
  std::vector<char> block(kCopyBlockBytes);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(from, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (const int error = linuxfs::writeAll(to, {block.data(), static_cast<size_t>(got)})) return error;
    offset += got;
  }
}

// Puts a new file of its own at the folder's leaf in place of `shared` (a file with other names):
// a copy of its bytes when keep is set, else empty. The other names keep the old file. Returns the
// new file's descriptor (opened with accessFlags), or -errno.
int replaceShared(const HeldFolder& folder, int shared, const struct stat& st, bool keep, int accessFlags) {
  std::string temp;
  const int fd = linuxfs::createTempBeside(folder.fd(), folder.leaf(), accessFlags, temp);
  if (fd < 0) return -errno;
  int error = keep ? copyBytes(shared, fd) : 0;
  if (error == 0 && ::fchmod(fd, st.st_mode & 0777) != 0) error = errno;
  if (error == 0 && ::renameat(folder.fd(), temp.c_str(), folder.fd(), folder.leaf()) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    ::unlinkat(folder.fd(), temp.c_str(), 0);
    return -error;
  }
  return fd;
}

int accessFlagsFor(WriteOpen how) {
  switch (how) {
    case WriteOpen::Truncate: return O_WRONLY;
    case WriteOpen::Keep: return O_RDWR | O_APPEND;  // readable: a shared file's bytes are copied
    case WriteOpen::Existing: return O_RDWR;
  }
  return O_WRONLY;
}

}  // namespace

OpenedForWriting openForWriting(const std::string& path, WriteOpen how) {
  OpenedForWriting opened;
  const HeldFolder folder = HeldFolder::parentOf(path);
  if (folder.error() != 0) {
    opened.error = folder.error();
    return opened;
  }
  const bool create = how != WriteOpen::Existing;
  const int access = accessFlagsFor(how);
  const int flags = access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = ::openat(folder.fd(), folder.leaf(), flags, 0666);
    if (fd < 0) {
      opened.error = errno;
      // A link (ELOOP) or a FIFO without a reader (ENXIO) where the file goes: removed, never followed.
      if (create && (opened.error == ELOOP || opened.error == ENXIO) && removeNonFile(folder)) {
        opened.linkRemoved = true;
        continue;
      }
      return opened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const bool folderThere = S_ISDIR(st.st_mode);
      ::close(fd);
      opened.error = folderThere ? EISDIR : EINVAL;
      if (create && !folderThere && removeNonFile(folder)) {
        opened.linkRemoved = true;
        continue;
      }
      return opened;
    }
    if (st.st_nlink > 1) {
      // Written through, the other names would change too: the file is replaced instead.
      const int own = replaceShared(folder, fd, st, how != WriteOpen::Truncate, access);
      ::close(fd);
      if (own < 0) {
        opened.error = -own;
        return opened;
      }
      opened.sharedReplaced = true;
      fd = own;
      if (::fstat(fd, &st) != 0) st.st_size = 0;
    }
    // The file is emptied only now that it is known to be one of its own.
    if (how == WriteOpen::Truncate && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      opened.error = errno;
      ::close(fd);
      return opened;
    }
    // Only the open needed O_NONBLOCK (a FIFO must not block it); writes to the file block as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    opened.error = 0;
    opened.size = how == WriteOpen::Truncate ? 0 : static_cast<std::int64_t>(st.st_size);
    return opened;
  }
  return opened;
}

OpenedForReading openForReading(const std::string& path) {
  OpenedForReading opened;
  const HeldFolder folder = HeldFolder::parentOf(path);
  if (folder.error() != 0) {
    opened.error = folder.error();
    return opened;
  }
  const int fd = ::openat(folder.fd(), folder.leaf(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    opened.error = errno;
    return opened;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    opened.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return opened;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  opened.fd = fd;
  opened.size = static_cast<std::int64_t>(st.st_size);
  return opened;
}

std::FILE* openStreamForReading(const std::string& path, int* error) {
  const OpenedForReading opened = openForReading(path);
  if (error) *error = opened.error;
  if (opened.fd < 0) {
    errno = opened.error;  // as fopen leaves it
    return nullptr;
  }
  std::FILE* stream = ::fdopen(opened.fd, "rb");
  if (!stream) {
    if (error) *error = errno;
    ::close(opened.fd);
  }
  return stream;
}

int readFileBytes(const std::string& path, std::string& out) {
  const OpenedForReading opened = openForReading(path);
  if (opened.fd < 0) return opened.error;
  std::string bytes;
  std::vector<char> block(64 * 1024);
  int result = 0;
  for (;;) {
    const ssize_t got = ::read(opened.fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = errno;
    if (got <= 0) break;
    bytes.append(block.data(), static_cast<size_t>(got));
  }
  ::close(opened.fd);
  if (result == 0) out = std::move(bytes);
  return result;
}

int changeFileMode(const std::string& path, const std::function<unsigned(unsigned)>& change) {
  const HeldFolder folder = HeldFolder::parentOf(path);
  if (folder.error() != 0) return folder.error();
  const int fd = ::openat(folder.fd(), folder.leaf(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  int result = 0;
  if (::fstat(fd, &st) != 0) result = errno;
  else if (!S_ISREG(st.st_mode)) result = EINVAL;
  else if (st.st_nlink > 1) result = EMLINK;  // the other names would change too
  else if (::fchmod(fd, static_cast<mode_t>(change(st.st_mode & 07777) & 07777)) != 0) result = errno;
  ::close(fd);
  return result;
}

int removeFileEntry(const std::string& path) {
  const HeldFolder folder = HeldFolder::parentOf(path);
  if (folder.error() != 0) return folder.error();
  return ::unlinkat(folder.fd(), folder.leaf(), 0) == 0 ? 0 : errno;
}

bool removeFileIfThere(const std::string& path) {
  const int error = removeFileEntry(path);
  return (error == 0 || error == ENOENT) && entryKind(path) == EntryKind::Missing;
}

int renameEntry(const std::string& from, const std::string& to) {
  const HeldFolder source = HeldFolder::parentOf(from);
  if (source.error() != 0) return source.error();
  const HeldFolder target = HeldFolder::parentOf(to);
  if (target.error() != 0) return target.error();
  return ::renameat(source.fd(), source.leaf(), target.fd(), target.leaf()) == 0 ? 0 : errno;
}

int makeFolder(const std::string& path) {
  const HeldFolder folder = HeldFolder::parentOf(path);
  if (folder.error() != 0) return folder.error();
  return ::mkdirat(folder.fd(), folder.leaf(), 0777) == 0 ? 0 : errno;
}

EntryKind entryKind(const std::string& path) {
  const HeldFolder folder = HeldFolder::parentOf(path);
  if (folder.error() == ENOENT) return EntryKind::Missing;
  if (folder.error() != 0) return EntryKind::Unreachable;
  struct stat st {};
  if (::fstatat(folder.fd(), folder.leaf(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EntryKind::Missing : EntryKind::Unreachable;
  }
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace platform
