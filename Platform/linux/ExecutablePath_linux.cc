/*
 * Finds the running program's path by reading the /proc/self/exe link, and its folder; both are
 * empty when the link cannot be read.
 */
#include <system_error>

#include "Platform/ExecutablePath.h"

namespace platform {

std::filesystem::path getExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return path;
}

std::filesystem::path getExecutableFolder() {
  const auto path = getExecutablePath();
  if (path.empty()) return {};
  return path.parent_path();
}

}  // namespace platform
