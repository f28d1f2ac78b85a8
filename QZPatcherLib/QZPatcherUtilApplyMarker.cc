#include "QZPatcherLib/QZPatcherUtilApplyMarker.h"

#include <cerrno>
#include <string>

#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"

namespace QZPatcherUtil {

namespace {

std::string markerPath(const wchar_t* workingPath) {
  return platform::wideToUtf8(std::wstring(workingPath ? workingPath : L"") + kApplyMarkerFileNameW);
}

}  // namespace

bool writeApplyMarker(const wchar_t* workingPath, const ApplyMarker& marker) {
  const std::string bytes = std::to_string(marker.to) + "\n" + std::to_string(marker.from);
  return writeVersionFileAtomically(platform::utf8ToWide(markerPath(workingPath)).c_str(), bytes);
}

bool removeApplyMarker(const wchar_t* workingPath) { return platform::removeFileIfThere(markerPath(workingPath)); }

bool applyMarkerPresent(const wchar_t* workingPath) {
  // The launcher only ever makes a file there; a folder at the name, or one reached through a link,
  // is no marker of it (and nothing a repair could remove).
  switch (platform::entryKind(markerPath(workingPath))) {
    case platform::EntryKind::File:
    case platform::EntryKind::Link:
    case platform::EntryKind::Other:
      return true;
    case platform::EntryKind::Missing:
    case platform::EntryKind::Folder:
    case platform::EntryKind::Unreachable:
      break;
  }
  return false;
}

std::optional<ApplyMarker> readApplyMarker(const wchar_t* workingPath) {
  std::string bytes;
  // A marker is a few bytes; anything far longer is no marker of ours.
  if (platform::readFileBytes(markerPath(workingPath), bytes) != 0 || bytes.size() > 64) return std::nullopt;
  const size_t end = bytes.find('\n');
  if (end == std::string::npos) return std::nullopt;
  const std::optional<std::int32_t> to = parseVersionNumber(bytes.substr(0, end).c_str());
  const std::optional<std::int32_t> from = parseVersionNumber(bytes.substr(end + 1).c_str());
  if (!to || !from) return std::nullopt;
  return ApplyMarker{*to, *from};
}

}  // namespace QZPatcherUtil
