/*
 * Tests the client-side version file (csvi) and the install-version name against a fixture that
 * serves files, reads and writes files in a game folder, and captures log lines and posted channel
 * messages. The csvi tests cover keeping or rebuilding the file from the first metadata file, the
 * working-path prefix, failure with no metadata, and replacing the file without leaving a
 * temporary behind. The install-name tests cover downloading only when no name is stored, forcing
 * a new download, and never storing a name that fails the rules.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "tests/QZPatcherLib/VersionServerFixture.h"
#include "tools/fixtures/PackFixture.h"

namespace {

using versiontest::VersionServerFixture;

class ClientVersionTest : public VersionServerFixture {};

// A valid csvi that names the metadata's version is read as it is; one that names another version
// (a run stopped between a commit and its record) gives way to the metadata, which is committed
// with the files.
TEST_F(ClientVersionTest, ValidCsviIsReadAsIsUnlessTheMetadataDisagrees) {
  // Each case gives the version in the metadata, the version the call must return and write back,
  // and whether a rebuild must be logged.
  struct Case {
    std::uint32_t meta;
    std::uint32_t version;  // answered and written back
    bool rebuilt;
  };
  // The csvi always says 150, so metadata 150 keeps it; 151 or 149 forces a rebuild. For example,
  // meta 151 returns 151 and rewrites the file to "151".
  for (const Case& c : {Case{150, 150, false}, Case{151, 151, true}, Case{149, 149, true}}) {
    SCOPED_TRACE(c.meta);
    write("csvi", "150");
    qztest::writeMetaFile(game("Qzz/qzd00000.meta"), c.meta, {});
    std::wstring csviPath;
    std::uint32_t version = 0;
    ASSERT_TRUE(QZPatcherUtil::loadOrCreateClientSideVersionInfo(L"", csviPath, &version));
    EXPECT_EQ(csviPath, L"csvi");
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(read("csvi"), std::to_string(c.version));
    EXPECT_TRUE(logged(1, L"parsing existing csvi"));
    EXPECT_EQ(logged(1, L"creating csvi"), c.rebuilt);
  }
}

TEST_F(ClientVersionTest, InvalidOrMissingCsviIsRebuiltFromTheMetadata) {
  // The values 0, 2147483647 and 3000000000, a non-number, an empty file and a missing file
  // (nullptr) are all rebuilt from metadata version 205.
  for (const char* content : std::vector<const char*>{"0", "2147483647", "3000000000", "abc", "", nullptr}) {
    SCOPED_TRACE(content ? content : "(missing)");
    std::error_code ec;
    // Removing the file first stops one pass from leaking into the next, and the error-code
    // overload ignores a file that is already missing.
    std::filesystem::remove(game("csvi"), ec);
    if (content) write("csvi", content);
    qztest::writeMetaFile(game("Qzz/qzd00000.meta"), 205, {});
    std::wstring csviPath;
    std::uint32_t version = 0;
    ASSERT_TRUE(QZPatcherUtil::loadOrCreateClientSideVersionInfo(L"", csviPath, &version));
    EXPECT_EQ(version, 205u);
    EXPECT_EQ(read("csvi"), "205");
    EXPECT_TRUE(logged(1, L"creating csvi"));
  }
  EXPECT_TRUE(drainChannel(0).empty()) << "nothing is posted when the csvi could be built";
}

TEST_F(ClientVersionTest, WorkingPathPrefixesBothFiles) {
  qztest::writeMetaFile(game("sub/Qzz/qzd00000.meta"), 7, {});
  std::wstring csviPath;
  std::uint32_t version = 0;
  ASSERT_TRUE(QZPatcherUtil::loadOrCreateClientSideVersionInfo(L"sub/", csviPath, &version));
  EXPECT_EQ(csviPath, L"sub/csvi");
  EXPECT_EQ(read("sub/csvi"), "7");
}

TEST_F(ClientVersionTest, MissingMetadataRemovesCsviAndPostsText46) {
  write("csvi", "abc");
  std::wstring csviPath;
  std::uint32_t version = 99;
  // With no metadata the call fails and leaves `version` at 99. It also deletes the bad csvi and
  // posts one id-1 message whose status holds the failure text, with both percents at 0.
  EXPECT_FALSE(QZPatcherUtil::loadOrCreateClientSideVersionInfo(L"", csviPath, &version));
  EXPECT_EQ(version, 99u);
  EXPECT_FALSE(exists("csvi")) << "the next run starts clean";
  QZPatcherMessage state;
  EXPECT_EQ(drainChannel(0, &state), std::vector<int>{1});
  EXPECT_EQ(platform::wideToUtf8(state.status), versiontest::kCsviFailedText);
  EXPECT_EQ(state.percent, 0);
  EXPECT_EQ(state.nextPercent, 0);
}

TEST_F(ClientVersionTest, CreateWritesTheVersionWordAtomically) {
  qztest::writeMetaFile(game("Qzz/qzd00000.meta"), 321, {});
  write("csvi", "100");
  std::uint32_t version = 0;
  // Here the metadata path is passed directly; afterwards no csvi.writing file may remain.
  ASSERT_TRUE(QZPatcherUtil::createClientSideVersionInfo(L"Qzz/qzd00000.meta", L"csvi", &version));
  EXPECT_EQ(version, 321u);
  EXPECT_EQ(read("csvi"), "321");
  EXPECT_FALSE(exists("csvi.writing"));

  version = 5;
  EXPECT_FALSE(QZPatcherUtil::createClientSideVersionInfo(L"missing.meta", L"csvi", &version));
  EXPECT_EQ(version, 5u);
  EXPECT_EQ(read("csvi"), "321") << "a failed rebuild leaves the file alone";
}


class InstallVersionTest : public VersionServerFixture {};

TEST_F(InstallVersionTest, DownloadedOnlyWhenMissing) {
  // The trailing newline is dropped from the returned name but stays in the stored install_version
  // file.
  server.setFile("/install_client_version", "build_0421\n");
  std::wstring name;
  ASSERT_TRUE(QZPatcherUtil::getInstallClientVersion(name));
  EXPECT_EQ(name, L"build_0421");
  EXPECT_EQ(read("install_version"), "build_0421\n");

  server.setFile("/install_client_version", "build_0500");
  ASSERT_TRUE(QZPatcherUtil::getInstallClientVersion(name));
  EXPECT_EQ(name, L"build_0421") << "an existing install_version is kept";
  // There is still only one request, because the second call read the stored file.
  EXPECT_EQ(server.requestsFor("/install_client_version").size(), 1u);

  ASSERT_TRUE(QZPatcherUtil::getNewInstallClientVersion(name));
  EXPECT_EQ(name, L"build_0500");
  EXPECT_EQ(server.requestsFor("/install_client_version").size(), 2u);
}

TEST_F(InstallVersionTest, FailedDownloadOrEmptyNameFails) {
  write("install_version", "build_0421");
  std::wstring name = L"before";
  // No server file is set, so the download fails. The name and the stored file keep their values,
  // and a level-3 line is logged.
  EXPECT_FALSE(QZPatcherUtil::getNewInstallClientVersion(name));
  EXPECT_EQ(name, L"before");
  EXPECT_EQ(read("install_version"), "build_0421") << "a failed download keeps the old file";
  EXPECT_TRUE(logged(3, L"failed to download InstallClientVersion file"));

  server.setFile("/install_client_version", "  \n");
  EXPECT_FALSE(QZPatcherUtil::getNewInstallClientVersion(name));
  EXPECT_EQ(name, L"before");
  EXPECT_EQ(read("install_version"), "build_0421") << "a name that fails the rules is never stored";
}

// A garbage answer is not kept, so the next call asks the server again; a stored name that fails
// the rules (left by an older version) is fetched anew.
TEST_F(InstallVersionTest, GarbageIsNeverStored) {
  server.setFile("/install_client_version", "<html><body>Service Unavailable</body></html>");
  std::wstring name = L"before";
  EXPECT_FALSE(QZPatcherUtil::getInstallClientVersion(name));
  EXPECT_EQ(name, L"before");
  // A rejected answer must leave neither the final file nor its .download file.
  EXPECT_FALSE(std::filesystem::exists("install_version"));
  EXPECT_FALSE(std::filesystem::exists("install_version.download"));

  server.setFile("/install_client_version", "build_0500\n");
  ASSERT_TRUE(QZPatcherUtil::getInstallClientVersion(name));
  EXPECT_EQ(name, L"build_0500");

  // A stored name that fails the rules is fetched again and replaced. Three requests in total show
  // that each of the three calls went to the server.
  write("install_version", "../../etc");
  server.setFile("/install_client_version", "build_0600");
  ASSERT_TRUE(QZPatcherUtil::getInstallClientVersion(name));
  EXPECT_EQ(name, L"build_0600");
  EXPECT_EQ(read("install_version"), "build_0600");
  EXPECT_EQ(server.requestsFor("/install_client_version").size(), 3u);
}

}  // namespace
