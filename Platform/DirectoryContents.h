// Emptying a folder and removing it, without ever following a symbolic link: a link inside the
// folder is removed as a link and what it points to is left alone; a path that is itself a link is
// refused. Hidden entries (names beginning with '.') are removed like any other.
// Thread-safe: no shared state.
#pragma once

#include <string>

namespace platform {

// Removes every file, link and other non-folder entry of the folder at path (UTF-8). Subfolders
// are removed with their contents when recursive is true and left in place otherwise. When no
// subfolder was left, the folder itself is removed too.
// Returns 0 on success (also when a subfolder was left, and the folder then stays), else the errno
// of the first failure, at which removal stops: ENOENT for a missing folder, ENOTDIR for a file,
// ELOOP or ENOTDIR for a link.
int removeDirectoryContents(const std::string& path, bool recursive);

}  // namespace platform
