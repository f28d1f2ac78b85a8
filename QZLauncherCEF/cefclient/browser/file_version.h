// The version of an executable file, as "major.minor.build.revision". Linux executables carry no
// version resource: the launcher's version is embedded in its own executable as an ELF note
// (name "QZLauncher", type 1, two 32-bit words: major << 16 | minor, build << 16 | revision),
// which this file also defines, so every program that links the launcher shell carries it.
// Thread-safe: reads the file each call.
#pragma once

#include <string>

namespace client {

enum FileVersionResult : int {
  kFileVersionOk = 0,
  kFileVersionMissing = 1,   // no version information (not an ELF file, no note, unreadable file)
  kFileVersionReadFailed = 2,  // the file's note sections could not be read
  kFileVersionBadBlock = 3,    // a version note of the wrong size
};

// Reads the version note of the file at `path` (UTF-8) into `out` ("%d.%d.%d.%d"); `out` is left
// alone unless the result is kFileVersionOk.
int getFileVersionText(const std::string& path, std::string& out);

// The version embedded in this program.
std::string GetLauncherVersionText();

}  // namespace client
