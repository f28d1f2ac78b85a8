#include "Platform/DiskSpace.h"

#include <gtest/gtest.h>

#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/TempDir.h"

namespace {

TEST(DiskSpace, SystemQueryAnswersForAnExistingFolderAndFailsForAMissingOne) {
  qztest::TempDir dir;
  std::uint64_t free = 0;
  ASSERT_TRUE(platform::queryFreeDiskSpace(dir.path(), free));
  EXPECT_GT(free, 0u);
  std::uint64_t untouched = 77;
  EXPECT_FALSE(platform::queryFreeDiskSpace(dir / "missing/below", untouched));
  EXPECT_EQ(untouched, 77u);
}

TEST(DiskSpace, InstalledSourceAnswersUntilRemoved) {
  qztest::TempDir dir;
  std::uint64_t free = 0;
  {
    qztest::FakeDiskSpace fake;
    fake.setFreeBytes(1234);
    ASSERT_TRUE(platform::queryFreeDiskSpace(dir.path(), free));
    EXPECT_EQ(free, 1234u);
    fake.setFailing(true);
    EXPECT_FALSE(platform::queryFreeDiskSpace(dir.path(), free));
  }
  ASSERT_TRUE(platform::queryFreeDiskSpace(dir.path(), free));
  EXPECT_NE(free, 1234u);
}

}  // namespace
