#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/AtomicFileWriter.h"
#include "Platform/linux/HeldFolder.h"

namespace platform {

using linuxfs::writeAll;

int writeFileAtomically(const std::string& path, std::string_view bytes, bool flushToDisk) {
  // The temporary file and the rename stay in the target's folder, held as a descriptor reached
  // without a link on the way (Platform/NoFollowFile.h): the rename never crosses file systems and
  // never lands outside. The rename replaces the name, so a file with other names is never written.
  const linuxfs::HeldFolder folder = linuxfs::HeldFolder::parentOf(path);
  if (folder.error() != 0) return folder.error();
  std::string temp;
  const int fd = linuxfs::createTempBeside(folder.fd(), folder.leaf(), O_WRONLY, temp);
  if (fd < 0) return errno;
  // The temporary file is made 0600; option files are ordinary user files.
  ::fchmod(fd, 0644);
  int result = writeAll(fd, bytes);
  if (result == 0 && flushToDisk && ::fsync(fd) != 0) result = errno;
  if (::close(fd) != 0 && result == 0) result = errno;
  if (result == 0 && ::renameat(folder.fd(), temp.c_str(), folder.fd(), folder.leaf()) != 0) result = errno;
  if (result != 0) {
    ::unlinkat(folder.fd(), temp.c_str(), 0);
    return result;
  }
  if (!flushToDisk) return 0;
  // The rename itself lives in the folder: flush it too, so that a power loss cannot bring the old
  // file back after success was reported.
  const int folderFd = folder.openReadable();
  if (folderFd < 0) return errno;
  result = ::fsync(folderFd) == 0 ? 0 : errno;
  ::close(folderFd);
  return result;
}

}  // namespace platform
