// Writing a file inside the game folder without ever writing through a symbolic link planted
// there: the file is opened with the link check done by the system (the last piece of the path is
// never followed), and a link found where the file goes is removed first (the link, never what it
// points to). The permission change works on the open file, never on a name.
// Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class WriteOpen {
  Truncate,  // created when missing, emptied when there
  Keep,      // created when missing, the bytes there kept; writes go to the end
};

struct OpenedForWriting {
  int fd = -1;               // the open file (the caller closes it); -1 on failure
  int error = 0;             // errno of the failure; 0 on success
  bool linkRemoved = false;  // a link (or another non-file entry) stood at the path and was removed
  std::int64_t size = 0;     // the file's size once opened
};

// Opens path (UTF-8) for writing as a regular file of its own. A symbolic link, a FIFO or a
// socket at path is removed and a new file created in its place; a folder there fails (EISDIR).
OpenedForWriting openForWriting(const std::string& path, WriteOpen how);

// Changes the permission bits of the regular file at path to change(current bits). A link at
// path is refused (ELOOP) and left alone. Returns 0 or the errno of the failed step.
int changeFileMode(const std::string& path, const std::function<unsigned(unsigned)>& change);

}  // namespace platform
