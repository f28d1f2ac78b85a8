#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Platform/DirectoryContents.h"

namespace platform {
namespace {

// Empties the open folder fd. Subfolders are opened relative to their parent with O_NOFOLLOW, so
// a link swapped in meanwhile is never followed. Sets leftFolder when a subfolder stays.
int emptyFolder(int fd, bool recursive, bool& leftFolder) {
  const int listFd = ::dup(fd);
  if (listFd < 0) return errno;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    const int err = errno;
    ::close(listFd);
    return err;
  }
  // Collect the names first: removing while reading may skip entries.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) return readError;

  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(fd, name.c_str(), 0) != 0) return errno;
      continue;
    }
    if (!recursive) {
      leftFolder = true;
      continue;
    }
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return errno;
    bool childLeft = false;
    const int result = emptyFolder(child, true, childLeft);
    ::close(child);
    if (result != 0) return result;
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) return errno;
  }
  return 0;
}

}  // namespace

int removeDirectoryContents(const std::string& folder, bool recursive) {
  // A trailing '/' would make the kernel resolve a final link despite O_NOFOLLOW.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return ENOENT;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  bool leftFolder = false;
  const int result = emptyFolder(fd, recursive, leftFolder);
  ::close(fd);
  if (result != 0 || leftFolder) return result;
  // rmdir refuses a link, so a folder replaced by one meanwhile is not followed either.
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform
