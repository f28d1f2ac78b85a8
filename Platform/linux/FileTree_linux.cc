#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "Platform/FileTree.h"
#include "Platform/linux/HeldFolder.h"

namespace platform {
namespace {

// Removes `name` inside the open folder `dirFd`. Folders are opened with O_NOFOLLOW relative to
// their parent's descriptor, so a link swapped in meanwhile is never followed.
int removeAt(int dirFd, const char* name) {
  struct stat st;
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;

  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  // Collect the names first: removing while reading may skip entries.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  int result = 0;
  for (const std::string& child : names) {
    result = removeAt(::dirfd(dir), child.c_str());
    if (result != 0) break;
  }
  ::closedir(dir);
  if (result != 0) return result;
  return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

int removeTree(const std::string& path) {
  // The entry's folder is reached without a link on the way (Platform/NoFollowFile.h).
  const linuxfs::HeldFolder folder = linuxfs::HeldFolder::parentOf(path);
  if (folder.error() != 0) return folder.error();
  return removeAt(folder.fd(), folder.leaf());
}

std::size_t maxPathBytes() { return PATH_MAX; }

}  // namespace platform
