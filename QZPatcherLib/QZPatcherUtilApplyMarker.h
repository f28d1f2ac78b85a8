// The apply marker "patch_temp/applying": written (atomically, flushed) before each patch apply of
// a patch run, naming the version about to be applied and the version the folder has before it,
// and removed once the applied version is recorded in csvi. A run stopped in between leaves it,
// so that the next start can tell a commit that came through (the package metadata names the
// marker's version) and an apply that never committed (the metadata names the version before it)
// from a folder no apply of the patch list explains (a patch that brought the metadata of another
// version), which only a repair can make whole.
// File: "<to>\n<from>", each by the number rule of QZPatcherUtilVersion.h.
//
// Threads: the flow's own thread, while the flow holds the game folder.
#pragma once

#include <cstdint>
#include <optional>

namespace QZPatcherUtil {

// The marker's name in "patch_temp" (one of the launcher's own names there).
inline constexpr char kApplyMarkerName[] = "applying";
// Its path below the working path.
inline constexpr wchar_t kApplyMarkerFileNameW[] = L"patch_temp/applying";

struct ApplyMarker {
  std::int32_t to = 0;    // the version being applied
  std::int32_t from = 0;  // the version the folder had before
};

// Writes the marker (a link at its name is replaced, never followed). False (logged) when it
// cannot be written and flushed.
bool writeApplyMarker(const wchar_t* workingPath, const ApplyMarker& marker);

// Removes the marker; true when nothing is there afterwards.
bool removeApplyMarker(const wchar_t* workingPath);

// Whether something stands at the marker's name that a run may have left or can remove: a file, a
// link or another non-folder entry (a folder there, or "patch_temp" being a link, is no marker).
bool applyMarkerPresent(const wchar_t* workingPath);

// The marker's versions; nothing when it is missing, not a regular file or not two valid numbers.
std::optional<ApplyMarker> readApplyMarker(const wchar_t* workingPath);

}  // namespace QZPatcherUtil
