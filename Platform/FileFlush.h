// Flushing to the disk what a rename or a new file changed: a file's bytes, and a folder's list of
// names (so that a rename reported as done survives a power loss).
// Thread-safe: no shared state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {

// Flushes the folder's entries (fsync of the directory). Returns 0 or the errno of the failed step.
int flushFolder(const std::filesystem::path& folder);

// Flushes the data of every file to the disk. Every file's write-back is started first; then a few
// files are flushed one by one (fdatasync, several at a time so that the disk sees them together),
// many with one flush of their file system (syncfs) where the kernel reports write-back errors
// through it (flushesWholeFileSystem), else one by one as well. Returns 0 or the errno of the first
// failure; `failed` then names that file.
int flushFiles(const std::vector<std::filesystem::path>& files, std::filesystem::path* failed = nullptr);

// Whether flushFiles flushes `fileCount` files with one flush of their file system on a kernel of
// this release (as uname reports it, e.g. "6.1.0-13-amd64"): from 64 files on, and only on Linux
// 5.8 or later, the first whose syncfs reports a write-back error that the caller has not seen
// (older ones answer success though a file's data never reached the disk). An unreadable release
// counts as an old kernel.
bool flushesWholeFileSystem(size_t fileCount, std::string_view kernelRelease);

// Removes the files (a missing one is no error; each reached without a link on the way, as
// Platform/NoFollowFile.h says), several at a time: freeing a file's blocks can wait for the disk
// (online discard). Returns 0 or the errno of the first failure; `failed` then
// names that file.
int removeFiles(const std::vector<std::filesystem::path>& files, std::filesystem::path* failed = nullptr);

}  // namespace platform
