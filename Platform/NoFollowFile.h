// Reaching files inside the game folder without ever going through a symbolic link planted there,
// and without writing into a file that has other names (a hard link to a file elsewhere).
//
// Path rule (every function here): a relative path, and an absolute one that lies inside the
// current folder (the game folder), is resolved beneath the current folder and no piece of it may
// be a symbolic link: with openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the kernel has it
// (Linux 5.6), else by a walk from the current folder's descriptor that opens each folder relative
// to the one before with O_NOFOLLOW | O_DIRECTORY. The last piece is then used relative to the
// held descriptor of its folder (openat, unlinkat, renameat, mkdirat), so a folder swapped for a
// link between a check and a use cannot lead outside. A link on the way fails with ELOOP, ".." with
// EXDEV. An absolute path outside the current folder (a folder the system names, such as the
// user's documents) keeps its folders as given; only its last piece is never followed.
//
// Files are opened with O_NONBLOCK (a FIFO or device planted at the name cannot block the open) and
// must be regular files; the flag is cleared once the file is known to be one.
// Thread-safe: no shared state (the test switch below aside).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace platform {

enum class WriteOpen {
  Truncate,  // created when missing, emptied when there
  Keep,      // created when missing, the bytes there kept; writes go to the end
  Existing,  // must be there (ENOENT otherwise), the bytes kept; writes go where the caller puts them
};

struct OpenedForWriting {
  int fd = -1;                  // the open file (the caller closes it); -1 on failure
  int error = 0;                // errno of the failure; 0 on success
  bool linkRemoved = false;     // a link (or another non-file entry) stood at the path and was removed
  bool sharedReplaced = false;  // the file there had other names: it was replaced by a file of its own
  std::int64_t size = 0;        // the file's size once opened
};

// Opens path (UTF-8) for writing as a regular file of its own. A symbolic link, a FIFO or a socket
// at the path is removed and a new file created in its place (not with Existing: refused, ELOOP or
// EINVAL); a folder there fails (EISDIR). A file with more than one name is never written: it is
// replaced by a new file (empty with Truncate, a copy of its bytes with Keep and Existing) and the
// other names keep the old one.
OpenedForWriting openForWriting(const std::string& path, WriteOpen how);

struct OpenedForReading {
  int fd = -1;           // the open file (the caller closes it); -1 on failure
  int error = 0;         // errno of the failure; 0 on success
  std::int64_t size = 0;
};

// Opens path (UTF-8) for reading. Anything but a regular file (a link, FIFO, socket, device or
// folder) is refused with EINVAL (ELOOP for a link on the way), without blocking.
OpenedForReading openForReading(const std::string& path);
// The same as a stdio stream ("rb"); null on failure with *error (when given) and errno set.
std::FILE* openStreamForReading(const std::string& path, int* error = nullptr);
// Reads the whole file by the same rule into out. Returns 0 or the errno.
int readFileBytes(const std::string& path, std::string& out);

// Changes the permission bits of the regular file at path to change(current bits). A link is
// refused (ELOOP) and left alone; a file with other names is refused (EMLINK) and left alone.
// Returns 0 or the errno of the failed step.
int changeFileMode(const std::string& path, const std::function<unsigned(unsigned)>& change);

// Removes the entry at path that is not a folder (a link is removed as a link). Returns 0 or the
// errno (ENOENT when nothing is there, EISDIR for a folder).
int removeFileEntry(const std::string& path);
// Removes the entry at path as removeFileEntry does; true when nothing is at the name afterwards
// (also when nothing was there).
bool removeFileIfThere(const std::string& path);

// Renames the entry at from to to (replacing what is there, as rename(2)). Returns 0 or the errno.
int renameEntry(const std::string& from, const std::string& to);

// Makes the folder at path (its parent must be there). Returns 0, EEXIST when an entry of any kind
// is there (a link is not followed), or the errno.
int makeFolder(const std::string& path);

enum class EntryKind { Missing, File, Folder, Link, Other, Unreachable };
// What stands at path, the last piece not followed; Unreachable when a folder on the way is a link
// or cannot be searched.
EntryKind entryKind(const std::string& path);

// Tests only: true resolves by the descriptor walk even where openat2 is available.
void useFolderWalkForTest(bool walk);

}  // namespace platform
