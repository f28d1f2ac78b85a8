// Server lists and small helpers of the patch-server operations: the list of versions to patch,
// name lists ("bin_path", "bin_files"), file version lists ("ads_files"), and byte sizes as text.
// Names read from a list are later joined under the game folder, so every name must be a
// platform::CheckedRelativePath (relative, no "." or ".." piece, no empty piece, no control
// character, no ':', valid UTF-8); a list holding any other name is refused with a logged error.
// Threads: any thread; no shared state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Longest name (in characters) a list may hold; a longer one refuses the list.
constexpr size_t kMaxListNameLength = 127;
// Largest list file read; a larger one is refused with a logged error.
constexpr size_t kMaxListFileBytes = 4 * 1024 * 1024;
// Capacity formatByteSize writes into (terminator included).
constexpr size_t kByteSizeTextCapacity = 256;

// out = ["full"] when the server's latest version ssvi[0] is more than 100 versions ahead of the
// client (as an unsigned 32-bit difference, so a client ahead of the server counts as far behind)
// or the client is below the oldest patchable version ssvi[1]; otherwise the versions client + 1 to
// ssvi[0] as decimal text, ascending (none when they are equal).
void makePatchVersionList(const std::int32_t ssvi[2], std::uint32_t clientVersion, std::vector<std::wstring>& out);

// Writes bytes as "512 B", "1.5 KB", "2 MB", ... ("%.1f %s" with a fraction, "%d %s" without),
// dividing by 1024 at most six times (up to "EB"). out holds kByteSizeTextCapacity characters.
void formatByteSize(char* out, std::int64_t bytes);

// Reads the white-space separated names of a list file (UTF-8) into out, in file order.
// False, with out untouched, when the file cannot be read, is larger than kMaxListFileBytes, or a
// name is longer than 127 characters or is not a checked relative path. Names quoted in the log
// have their control characters escaped.
bool readNameList(const wchar_t* fileName, std::vector<std::wstring>& out);

namespace QZPatcherUtil {

// Reads "name version" pairs of a list file into out (replacing what it held); a name met again
// keeps its first version. False, with out untouched, when the file cannot be read, a name breaks
// the rules of readNameList, a version is not a whole number in the int32 range, or a name has no
// version.
bool parseFileVersionList(const wchar_t* fileName, std::map<std::wstring, std::int32_t>& out);

}  // namespace QZPatcherUtil
