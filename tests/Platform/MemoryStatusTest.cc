/*
 * Checks that parseMemoryStatus turns meminfo-style text, a process status text and an
 * address-space size into byte counts. It uses MemFree when MemAvailable is missing and fails on
 * empty, zero or non-numeric totals; queryMemoryStatus must give plausible figures on this
 * machine.
 */
#include "Platform/MemoryStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryStatus, ParsesMeminfoAndProcessSize) {
  const char* meminfo =
      "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    2000000 kB\n"
      "SwapTotal:       1000000 kB\nSwapFree:         400000 kB\n";
  platform::MemoryStatus s;
  // The third argument is the address-space size; VmSize, 1024 kB or 1 MiB, is taken from it to
  // give availableVirtual.
  ASSERT_TRUE(platform::parseMemoryStatus(meminfo, "Name:\tx\nVmSize:\t  1024 kB\n", 1ull << 47, s));
  EXPECT_EQ(s.totalPhysical, 8000000ull * 1024);
  EXPECT_EQ(s.availablePhysical, 2000000ull * 1024);
  // Load is the used share of physical memory: (8000000 - 2000000) * 100 / 8000000 = 75.
  EXPECT_EQ(s.memoryLoadPercent, 75u);
  // Page file figures add swap: 8000000 + 1000000 kB in total, and 2000000 + 400000 kB available.
  EXPECT_EQ(s.totalPageFile, 9000000ull * 1024);
  EXPECT_EQ(s.availablePageFile, 2400000ull * 1024);
  EXPECT_EQ(s.availableVirtual, (1ull << 47) - 1024 * 1024);
  EXPECT_EQ(s.availableExtendedVirtual, 0u);
}

TEST(MemoryStatus, OlderKernelsAndBrokenInput) {
  platform::MemoryStatus s;
  // Without MemAvailable the free memory counts as available.
  ASSERT_TRUE(platform::parseMemoryStatus("MemTotal: 1000 kB\nMemFree: 250 kB\n", "", 4096, s));
  EXPECT_EQ(s.memoryLoadPercent, 75u);
  EXPECT_EQ(s.totalPageFile, 1000u * 1024);
  EXPECT_FALSE(platform::parseMemoryStatus("", "", 4096, s));
  EXPECT_FALSE(platform::parseMemoryStatus("MemTotal: 0 kB\nMemFree: 0 kB\n", "", 4096, s));
  EXPECT_FALSE(platform::parseMemoryStatus("MemTotal: abc kB\n", "", 4096, s));
}

TEST(MemoryStatus, ThisMachine) {
  platform::MemoryStatus s;
  ASSERT_TRUE(platform::queryMemoryStatus(s));
  EXPECT_GT(s.totalPhysical, 0u);
  EXPECT_LE(s.availablePhysical, s.totalPhysical);
  EXPECT_LE(s.memoryLoadPercent, 100u);
}

}  // namespace
