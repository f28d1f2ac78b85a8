// Flushing to the disk what a rename or a new file changed: a file's bytes, and a folder's list of
// names (so that a rename reported as done survives a power loss).
// Thread-safe: no shared state.
#pragma once

#include <filesystem>
#include <vector>

namespace platform {

// Flushes the folder's entries (fsync of the directory). Returns 0 or the errno of the failed step.
int flushFolder(const std::filesystem::path& folder);

// Flushes the data of every file to the disk. Every file's write-back is started first; then a few
// files are flushed one by one (fdatasync, several at a time so that the disk sees them together),
// many with one flush of their file system (syncfs). Returns 0 or the errno of the first failure;
// `failed` then names that file.
int flushFiles(const std::vector<std::filesystem::path>& files, std::filesystem::path* failed = nullptr);

// Removes the files (a missing one is no error; each reached without a link on the way, as
// Platform/NoFollowFile.h says), several at a time: freeing a file's blocks can wait for the disk
// (online discard). Returns 0 or the errno of the first failure; `failed` then
// names that file.
int removeFiles(const std::vector<std::filesystem::path>& files, std::filesystem::path* failed = nullptr);

}  // namespace platform
