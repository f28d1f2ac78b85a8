// An exclusive lock on a lock file, held for the lifetime of the lock object: how two runs learn
// that they would work on one folder at once. The lock belongs to the open file, so two holders in
// one process exclude each other as two processes do; the system drops it when the process ends
// (also when it is killed), so a crashed run never leaves a folder locked. The lock file itself is
// created when missing and never removed (every holder must lock the same file).
// Threads: any thread; a lock object may be released on another thread than the one that took it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform {

class FileLock {
 public:
  virtual ~FileLock() = default;  // lets go of the lock
};

enum class FileLockStatus {
  Locked,  // the lock is held
  Busy,    // someone else still held it when the wait ended
  Failed,  // the lock file cannot be created or locked at all
};

// Takes the exclusive lock on `path`, waiting up to waitMs while someone else holds it. On Locked
// `lock` holds it; on Failed `error` is the system's error number.
FileLockStatus lockFileExclusive(const std::filesystem::path& path, std::uint32_t waitMs,
                                 std::unique_ptr<FileLock>& lock, int& error);

}  // namespace platform
