// The launcher's own version pair: "patcher_version" in the current folder holds "%d\n%d", the
// patcher version and the launcher version; the patch server publishes its pair in its root file
// "patcher_version". QZPatcherVersionManager compares the two once: checkVersions answers a set of
// bits (1 = the patcher versions differ, 2 = the launcher versions differ, 0 = both equal) or 8
// when the check failed. After a successful check every later call returns the kept result; after
// a failed one the next call tries again. modifyPatcherVersionInfo then writes the local file with
// the server's value for the parts that were brought up to date.
// Threads: an object belongs to the thread that made it (the patch thread for the self-update,
// the UI thread for the version shown on the page); downloads run on the caller's thread.
#pragma once

#include <cstdint>

class QZPatcherVersionManager {
 public:
  // Result bits of checkVersions.
  static constexpr std::int32_t kPatcherDiffers = 1;
  static constexpr std::int32_t kLauncherDiffers = 2;
  static constexpr std::int32_t kCheckFailed = 8;

  QZPatcherVersionManager() = default;
  virtual ~QZPatcherVersionManager() = default;

  // Downloads the server's "patcher_version" into "patcher_version_tmp" (overwriting) and reads
  // its pair into out. Fails when the download fails or the file does not hold two numbers in the
  // int32 range (out is then unchanged and the temporary file stays for inspection); on success
  // the temporary file is removed.
  bool downloadServerVersion(std::int32_t out[2]);
  // Reads up to two white-space-separated decimal numbers into out[0] and out[1]; a number that is
  // missing (or outside the int32 range) leaves its value, and the rest, unchanged. Fails only when
  // the file cannot be opened.
  bool readVersionFile(const wchar_t* fileName, std::int32_t out[2]);
  // The same, also telling how many numbers were read (0, 1 or 2).
  bool readVersionFile(const wchar_t* fileName, std::int32_t out[2], int& numbersRead);
  // Replaces "patcher_version" with "%d\n%d" of the pair, atomically.
  bool writeVersionFile(const std::int32_t pair[2]);
  // See the file comment.
  std::int32_t checkVersions();
  // Writes the server's patcher version when patcher is true (else the local one) and the
  // server's launcher version when launcher is true (else the local one). Fails unless a check
  // has succeeded.
  bool modifyPatcherVersionInfo(bool patcher, bool launcher);

  // The result bits for a server and a local pair.
  static std::int32_t compareVersionPairs(const std::int32_t server[2], const std::int32_t local[2]);

 private:
  std::int32_t _serverPatcherVersion = 0;
  std::int32_t _serverLauncherVersion = 0;
  std::int32_t _localPatcherVersion = 0;
  std::int32_t _localLauncherVersion = 0;
  bool _loaded = false;
  std::int32_t _result = kCheckFailed;
};
