// Replacing a file's content atomically: the bytes go to a temporary file in the same folder, are
// flushed to the disk, the temporary file is renamed over the target and the folder is flushed.
// Readers (the game reads its option files while the launcher runs) see either the old file or the
// new one, never a part, also after a power loss once success was reported.
// Thread-safe: no shared state; concurrent writers of one target each leave a complete file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes bytes to path (UTF-8). Returns 0 on success, else the errno of the failed step; on failure
// the target is unchanged and the temporary file is removed. A symbolic link at path is replaced
// by the new file (its target is not written through). With flushToDisk false the same atomic
// replacement is made without waiting for the disk: for files that are rebuilt from others when
// missing or unreadable, where a power loss may bring the old file back or leave none.
int writeFileAtomically(const std::string& path, std::string_view bytes, bool flushToDisk = true);

}  // namespace platform
