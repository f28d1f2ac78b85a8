/*
 * Reports a folder's free bytes from an installed DiskSpaceSource when one is set, otherwise from
 * statvfs.
 */
#include <sys/statvfs.h>

#include <atomic>

#include "Platform/DiskSpace.h"

namespace platform {
namespace {
std::atomic<DiskSpaceSource*> g_source{nullptr};
}

bool queryFreeDiskSpace(const std::filesystem::path& folder, std::uint64_t& out) {
  if (DiskSpaceSource* source = g_source.load(std::memory_order_acquire)) return source->freeBytes(folder, out);
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return false;
  // Blocks free to unprivileged users times the fragment size, widened first. For example, 1000
  // blocks of 4096 give 4096000.
  out = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

void setDiskSpaceSource(DiskSpaceSource* source) { g_source.store(source, std::memory_order_release); }

}  // namespace platform
