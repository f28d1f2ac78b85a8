/*
 * Maps a whole regular, non-empty file read-only into memory and unmaps it in close, which open
 * and the destructor both call first.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/MappedFile.h"

namespace platform {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    const int error = errno;
    ::close(fd);
    // A failed fstat keeps its own errno; a non-regular or empty file with errno 0 is reported as
    // EINVAL.
    errno = S_ISREG(info.st_mode) || error != 0 ? error : EINVAL;
    return false;
  }
  // MAP_POPULATE reads the pages in now rather than on first touch.
  void* block = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  const int error = errno;
  ::close(fd);  // the mapping keeps the file
  if (block == MAP_FAILED) {
    errno = error;
    return false;
  }
  ::madvise(block, static_cast<size_t>(info.st_size), MADV_SEQUENTIAL);
  _data = static_cast<unsigned char*>(block);
  _size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void MappedFile::close() {
  if (_data) ::munmap(_data, static_cast<size_t>(_size));
  _data = nullptr;
  _size = 0;
}

}  // namespace platform
