// Small stateless file helpers of the Foundation shared with the patch engine: pack-file names,
// removing and creating one folder level, the directory part of a path, INI reads, and a
// case-insensitive file lookup for names the Windows original opened under several spellings.
// Paths are wide text here and UTF-8 on disk. Thread-safe: no shared state.
#pragma once

#include <string>

namespace qz {

// Writes "QZD%05d.QZZ" with the absolute value of `index`: 12 characters and the terminator, so
// the buffer needs 13. False, with the buffer untouched, when `count` is 12 or less (the name
// would be cut), the buffer is null, or the absolute value is 0 or above 99999 (INT_MIN included).
bool makePackFileName(int index, wchar_t* buffer, unsigned count);

// Removes an empty folder, or a file. A symbolic link is removed itself, never what it points to.
// Returns whether the removal succeeded (a folder that still holds entries is left in place).
bool deleteFileOrDirectory(const wchar_t* path);

// Creates one folder level. False when it exists already or its parent is missing.
bool createDirectory(const wchar_t* path);

// The text before the last '/'; when there is none, before the last '\\'; else the whole text.
std::string getDirectoryPart(const char* path);
std::string getDirectoryPart(const std::string& path);

// Reads [section] key from an INI file with the Windows private-profile rules (see
// Platform/PrivateProfile.h): the value or the default, cut to count - 1 characters and
// terminated; returns the number of characters copied.
unsigned getProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                          wchar_t* buffer, unsigned count, const wchar_t* fileName);

// The path of the regular file `name` in `folder` ("folder/name" when that exists, else the first
// entry whose name matches without regard to ASCII case), or empty when there is none.
std::wstring findFileIgnoreCase(const std::wstring& folder, const std::wstring& name);

}  // namespace qz
