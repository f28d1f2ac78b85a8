// The file utilities every patch step uses: ending a process by name, removing a file or a folder
// tree, renaming over a target, and creating a folder path. Relative paths are relative to the
// process's current folder (the game folder). Failures are logged through
// QZPatcherUtilFilesReport.h. Thread-safe: no shared state of their own (the current folder is
// the process's).
#pragma once

#include <string>

// Ends the first running process whose image name equals exeName exactly (case-sensitive), if it
// belongs to this user and is not this process, and waits up to 5000 ms for it to end. No match
// does nothing.
void killProcessByName(const wchar_t* exeName);

// Removes a file (or a link, or a folder with everything in it, as the shell's delete does); on
// failure retries with the C runtime's remove. True when either removed it.
bool removeFileWithRetry(const wchar_t* path);

// Removes a folder with everything in it. Refuses "", "/", "." and ".." (and spellings of them
// such as "./" or "a/.."). Symbolic links inside are removed as links, never followed.
bool removePathAndFiles(const wchar_t* path);

namespace QZPatcherUtil {

// Renames `from` to `to`, atomically replacing an existing file `to`; retries once with the C
// runtime's rename, then logs, records telemetry status 25 "renameFile error" and answers false.
bool renameFile(const wchar_t* from, const wchar_t* to);

// Creates every folder of a '/'-separated path (absolute or relative; '\\' is part of a name).
// Fails when the path is empty or not shorter than the platform's path limit, when a parent is
// missing or is not a folder, or when the path ends up not being a folder. A symbolic link where
// the last folder goes is removed (never followed) and logged, and a real folder made there.
bool createPathRecursively(const wchar_t* path);

// Creates the folders of `relative` ('/'-separated, checked) below `base` one piece at a time; a
// symbolic link met on the way is removed (never followed) and logged, and a real folder made in
// its place, so that nothing written below them can land outside `base`. False when a piece is a
// file or cannot be made.
bool createFoldersBelow(const std::string& base, const std::string& relative);

// Whether a path names the root, the current folder or its parent (after lexical clean-up), which
// a tree removal must never touch. Exposed for tests.
bool isProtectedRemovalPath(const std::string& path);

}  // namespace QZPatcherUtil
