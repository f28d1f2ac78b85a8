// The Linux side of the path rule of Platform/NoFollowFile.h: the folder that holds a path's last
// piece, opened without following a link on the way (for paths inside the current folder) and
// held as a descriptor, so the last piece is used relative to it (openat, unlinkat, renameat ...).
// Internal to the Linux platform layer. Thread-safe: no shared state (the test switch aside).
#pragma once

#include <string>
#include <string_view>

namespace platform::linuxfs {

class HeldFolder {
 public:
  // The folder of path's last piece. On failure error() is set (ELOOP: a link on the way; EXDEV:
  // ".." inside the current folder; ENOENT: an empty path).
  static HeldFolder parentOf(const std::string& path);

  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&&) = delete;
  HeldFolder(const HeldFolder&) = delete;
  ~HeldFolder();

  // The folder's descriptor for the *at calls (AT_FDCWD for the current folder itself); only
  // valid when error() is 0. It may be an O_PATH descriptor: openReadable gives one for fsync.
  int fd() const { return _fd; }
  const char* leaf() const { return _leaf.c_str(); }
  int error() const { return _error; }

  // A readable descriptor of the folder (for fsync and reading its entries), -1 with errno set.
  int openReadable() const;

 private:
  HeldFolder() = default;
  int _fd = -1;
  bool _owned = false;
  int _error = 0;
  std::string _leaf;
};

// Creates a new file beside leaf in the folder (name leaf + ".tmp" + six random characters,
// O_CREAT | O_EXCL | O_NOFOLLOW) opened with flags (an access mode and flags such as O_APPEND);
// its name goes into tempName. Returns the descriptor, or -1 with errno set.
int createTempBeside(int folderFd, const std::string& leaf, int flags, std::string& tempName);

// Writes all of bytes to fd (again after an interruption). 0 or the errno of the failed write.
int writeAll(int fd, std::string_view bytes);

}  // namespace platform::linuxfs
