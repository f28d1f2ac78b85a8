/*
 * Builds a MemoryStatus from /proc/meminfo and /proc/self/status. queryMemoryStatus reads both
 * files and the address-space limit, and parseMemoryStatus works out the figures from the texts
 * alone.
 */
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "Platform/MemoryStatus.h"

namespace platform {
namespace {

// "Name:   1234 kB" -> bytes; false when the line is missing.
bool findKb(std::string_view text, std::string_view name, std::uint64_t& bytes) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    // The name must be followed directly by ':', so a search for "Swap" does not match the
    // "SwapTotal:" line.
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      std::uint64_t value = 0;
      bool digits = false;
      // Skips the spaces before the digits and stops at the first non-digit after them, so
      // "MemTotal:   16384 kB" gives 16384 * 1024 = 16777216 bytes.
      for (char c : line.substr(name.size() + 1)) {
        if (c >= '0' && c <= '9') {
          value = value * 10 + static_cast<std::uint64_t>(c - '0');
          digits = true;
        } else if (digits) {
          break;
        }
      }
      if (!digits) return false;
      bytes = value * 1024;
      return true;
    }
    pos = end + 1;
  }
  return false;
}

std::string readAll(const char* path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool parseMemoryStatus(std::string_view meminfo, std::string_view selfStatus, std::uint64_t addressSpace,
                       MemoryStatus& out) {
  out = MemoryStatus{};
  std::uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0, used = 0;
  if (!findKb(meminfo, "MemTotal", total) || total == 0) return false;
  // MemFree stands in when MemAvailable is missing; missing swap or VmSize lines leave zero.
  if (!findKb(meminfo, "MemAvailable", available) && !findKb(meminfo, "MemFree", available)) return false;
  findKb(meminfo, "SwapTotal", swapTotal);
  findKb(meminfo, "SwapFree", swapFree);
  findKb(selfStatus, "VmSize", used);
  available = std::min(available, total);
  out.totalPhysical = total;
  out.availablePhysical = available;
  // A total of 8 GiB with 2 GiB available gives 6 * 100 / 8 = 75 percent; the clamp above keeps
  // the subtraction from wrapping.
  out.memoryLoadPercent = static_cast<std::uint32_t>((total - available) * 100 / total);
  out.totalPageFile = total + swapTotal;
  // Free swap is capped at the swap total, so the available page-file figure never exceeds the
  // total one.
  out.availablePageFile = available + std::min(swapFree, swapTotal);
  out.totalVirtual = addressSpace;
  out.availableVirtual = addressSpace > used ? addressSpace - used : 0;
  return true;
}

bool queryMemoryStatus(MemoryStatus& out) {
  // The user address space: the process's limit when one is set, else 128 TiB (x86-64).
  std::uint64_t addressSpace = std::uint64_t{1} << 47;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    addressSpace = std::min<std::uint64_t>(addressSpace, limit.rlim_cur);
  return parseMemoryStatus(readAll("/proc/meminfo"), readAll("/proc/self/status"), addressSpace, out);
}

}  // namespace platform
