// The machine's memory status, for the reports written when an operation ran out of memory.
// Byte counts; "page file" is physical memory plus swap (the commit limit), "virtual" is the
// process's address space. Thread-safe: reads system files only.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct MemoryStatus {
  std::uint32_t memoryLoadPercent = 0;  // physical memory in use
  std::uint64_t totalPhysical = 0;
  std::uint64_t availablePhysical = 0;
  std::uint64_t totalPageFile = 0;
  std::uint64_t availablePageFile = 0;
  std::uint64_t totalVirtual = 0;
  std::uint64_t availableVirtual = 0;
  std::uint64_t availableExtendedVirtual = 0;  // always 0 here
};

// False when the system's figures cannot be read (the status is then all zero).
bool queryMemoryStatus(MemoryStatus& out);

// The parsing behind queryMemoryStatus: `meminfo` as in /proc/meminfo, `selfStatus` as in
// /proc/self/status, `addressSpace` the size of the process's address space.
bool parseMemoryStatus(std::string_view meminfo, std::string_view selfStatus, std::uint64_t addressSpace,
                       MemoryStatus& out);

}  // namespace platform
