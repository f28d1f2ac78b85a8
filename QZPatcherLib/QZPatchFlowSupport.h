// Small helpers the large patch flows share (patch run, full install, repair, binaries): local
// names under the working path, files that may be missing, server locations of the full copy, and
// byte counts and percentages from the servers' double sizes.
// Threads: the thread running the flow; no shared state.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "Foundation/StringUtil.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"

namespace qzflow {

// workingPath + name (a null working path counts as empty).
inline std::wstring underWorkingPath(const wchar_t* workingPath, const wchar_t* name) {
  return std::wstring(workingPath ? workingPath : L"") + (name ? name : L"");
}

inline bool pathExists(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::exists(platform::wideToUtf8(path), ec);
}

// Removes a file (a link as a link, reached without a link on the way: Platform/NoFollowFile.h);
// true when it is gone afterwards (also when it was never there).
inline bool removeFile(const std::wstring& path) { return platform::removeFileIfThere(platform::wideToUtf8(path)); }

// "client/<version>/<name>" on the patch server, every '\' turned into '/'.
inline std::wstring clientLocation(const std::wstring& version, const std::wstring& name) {
  std::wstring location = L"client/" + version + L"/" + name;
  qz::replaceChar(location, L'\\', L'/');
  return location;
}

// A server size as a byte count: an unknown size (negative, not a number, infinite) counts as 0,
// so it never turns into a huge unsigned value in the progress figures.
inline std::uint64_t knownBytes(double size) {
  if (!std::isfinite(size) || size <= 0) return 0;
  if (size >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(size);
}

// A server size as the size a download must end with: -1 (unknown) for a negative or non-finite
// size.
inline std::int64_t announcedSize(double size) {
  if (!std::isfinite(size) || size < 0) return -1;
  if (size >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<std::int64_t>(size);
}

// done / total x 100 truncated to 0..100; 0 when the total is unknown.
inline std::int32_t percentOf(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  if (done >= total) return 100;
  return static_cast<std::int32_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

}  // namespace qzflow
