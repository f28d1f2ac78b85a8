#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "QZPatcherLib/QZPatcherVersionManager.h"
#include "tests/QZPatcherLib/VersionServerFixture.h"

namespace {

using versiontest::VersionServerFixture;

class VersionManagerTest : public VersionServerFixture {};

TEST_F(VersionManagerTest, CheckVersionsTable) {
  struct Case {
    const char* name;
    const char* server;  // nullptr: the server has no "patcher_version" (404)
    const char* local;   // nullptr: no local "patcher_version"
    std::int32_t result;
  } cases[] = {
      {"equal", "3\n4", "3\n4", 0},
      {"patcher differs", "4\n4", "3\n4", 1},
      {"launcher differs", "3\n5", "3\n4", 2},
      {"both differ", "4 5", "3\n4", 3},
      {"local missing a number counts as 0", "3\n4", "3", 2},
      {"server file missing", nullptr, "3\n4", 8},
      {"server pair with one number", "7", "3\n4", 8},
      {"server pair empty", "", "3\n4", 8},
      {"server number beyond int32", "3000000000\n4", "3\n4", 8},
      {"no local file", "3\n4", nullptr, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.server) server.setFile("/patcher_version", c.server);
    else server.removeFile("/patcher_version");
    std::error_code ec;
    std::filesystem::remove(game("patcher_version"), ec);
    std::filesystem::remove(game("patcher_version_tmp"), ec);
    if (c.local) write("patcher_version", c.local);

    QZPatcherVersionManager manager;
    EXPECT_EQ(manager.checkVersions(), c.result);
    if (c.result != 8) {
      EXPECT_FALSE(exists("patcher_version_tmp")) << "the server copy is removed once read";
    }
    if (c.local) {
      EXPECT_EQ(read("patcher_version"), c.local) << "a check never writes the local file";
    }
  }
  EXPECT_TRUE(logged(3, L"failed to download patcher version information."));
  EXPECT_TRUE(logged(3, L"failed to read patcher version information."));
}

TEST_F(VersionManagerTest, FailedCheckIsRetriedAndSuccessIsKept) {
  write("patcher_version", "3\n4");
  QZPatcherVersionManager manager;
  EXPECT_EQ(manager.checkVersions(), 8);  // the server has no file yet

  server.setFile("/patcher_version", "3\n5");
  EXPECT_EQ(manager.checkVersions(), 2);
  EXPECT_EQ(server.requestsFor("/patcher_version").size(), 2u);

  server.setFile("/patcher_version", "3\n4");
  EXPECT_EQ(manager.checkVersions(), 2) << "a successful check is kept";
  EXPECT_EQ(server.requestsFor("/patcher_version").size(), 2u) << "and not asked again";
}

TEST_F(VersionManagerTest, ModifyWritesTheChosenServerValues) {
  struct Case {
    bool patcher, launcher;
    const char* expected;
  } cases[] = {{false, true, "3\n9"}, {true, false, "8\n4"}, {true, true, "8\n9"}, {false, false, "3\n4"}};
  server.setFile("/patcher_version", "8\n9");
  for (const Case& c : cases) {
    write("patcher_version", "3\n4");
    QZPatcherVersionManager manager;
    ASSERT_EQ(manager.checkVersions(), 3);
    ASSERT_TRUE(manager.modifyPatcherVersionInfo(c.patcher, c.launcher));
    EXPECT_EQ(read("patcher_version"), c.expected);
  }
  EXPECT_TRUE(logged(1, L"updating launcher version: 9"));
  EXPECT_TRUE(logged(1, L"updating patcher version: 8"));
}

}  // namespace
