#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/AtomicFileWriter.h"
#include "Platform/FileFlush.h"

namespace platform {
namespace {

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

}  // namespace

int writeFileAtomically(const std::string& path, std::string_view bytes, bool flushToDisk) {
  if (path.empty()) return ENOENT;
  // mkstemp wants a writable template ending in XXXXXX; the name stays in the target's folder so
  // that the rename never crosses file systems.
  std::string pattern = path + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  // mkstemp creates 0600; option files are ordinary user files.
  ::fchmod(fd, 0644);
  int result = writeAll(fd, bytes);
  if (result == 0 && flushToDisk && ::fsync(fd) != 0) result = errno;
  if (::close(fd) != 0 && result == 0) result = errno;
  if (result == 0 && ::rename(name.data(), path.c_str()) != 0) result = errno;
  if (result != 0) {
    ::unlink(name.data());
    return result;
  }
  if (!flushToDisk) return 0;
  // The rename itself lives in the folder: flush it too, so that a power loss cannot bring the old
  // file back after success was reported.
  return flushFolder(std::filesystem::path(path).parent_path());  // empty: the current folder
}

}  // namespace platform
