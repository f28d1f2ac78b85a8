// Removing a file or a whole folder tree the way the Windows shell's delete does, without ever
// following a symbolic link: a link inside the tree (or the path itself, when it is one) is
// removed as a link, and what it points to is left alone. Thread-safe: no shared state.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Removes the file, link or folder (with everything in it) at `path` (UTF-8). Returns 0 on
// success, else the errno of the first failure (ENOENT when the path does not exist). Removal
// stops at the first entry that cannot be removed; what was removed before stays removed.
int removeTree(const std::string& path);

// The platform's limit of a path in bytes, terminator included.
std::size_t maxPathBytes();

}  // namespace platform
