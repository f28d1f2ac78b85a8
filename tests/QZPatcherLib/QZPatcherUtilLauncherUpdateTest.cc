/*
 * Tests updateLauncher, which compares the launcher version on a local HTTP server with the local
 * patcher_version file and, when they differ, ends the running launcher, downloads the new
 * executable to a .temp file and renames it into place. The fixture swaps in a fake process table
 * that records each termination and how many executable downloads the server had seen at that
 * moment. It also sets the rename retry delay to zero so retries do not wait, and TearDown
 * restores both in reverse order. Each test checks the return code, the files on disk, channel 0
 * messages, log lines and telemetry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilLauncherUpdate.h"
#include "tests/QZPatcherLib/VersionServerFixture.h"
#include "tests/support/FakeProcessTable.h"

namespace fs = std::filesystem;

namespace {

constexpr char kExePath[] = "/StonemarrowLauncher.exe";
constexpr char kOldExe[] = "old launcher bytes";
// About 100 KB, so a download throttled to 20000 bytes per second lasts around five seconds.
const std::string kNewExe = std::string("new launcher ") + std::string(100000, 'x');

// A process table that also notes how many launcher downloads the server had seen when it was
// asked to end a process.
class OrderedProcessTable : public qztest::FakeProcessTable {
 public:
  explicit OrderedProcessTable(qztest::LocalHttpServer& server) : _server(server) {}
  bool terminate(int pid) override {
    // The count is taken before delegating, so a zero proves the process was ended before any
    // request for the executable.
    downloadsBeforeKill.push_back(_server.requestsFor(kExePath).size());
    return FakeProcessTable::terminate(pid);
  }
  std::vector<size_t> downloadsBeforeKill;

 private:
  qztest::LocalHttpServer& _server;
};

class LauncherUpdateTest : public versiontest::VersionServerFixture {
 protected:
  void SetUp() override {
    VersionServerFixture::SetUp();
    processes = std::make_shared<OrderedProcessTable>(server);
    // Only pid 4242 carries the launcher's name; 4343 shows that other processes are left running.
    processes->processes = {{4242, "StonemarrowLauncher.exe"}, {4343, "other.exe"}};
    previousTable = platform::setProcessTable(processes);
    // Returns the previous delay, which TearDown puts back.
    previousDelay = QZPatcherUtil::setLauncherRenameRetryDelayForTest(0);
    write("StonemarrowLauncher.exe", kOldExe);
    // A mode other than the default, so a later check can tell that the new file copied the old
    // one's permissions.
    fs::permissions(game("StonemarrowLauncher.exe"), fs::perms(0750), fs::perm_options::replace);
    // First line is the patcher version (3), second the launcher version (4).
    write("patcher_version", "3\n4");
    server.setFile(kExePath, kNewExe);
  }
  void TearDown() override {
    QZPatcherUtil::setLauncherRenameRetryDelayForTest(previousDelay);
    platform::setProcessTable(previousTable);
    VersionServerFixture::TearDown();
  }

  // The state that every failed or no-op update must leave behind.
  void expectUnchanged() {
    EXPECT_EQ(read("StonemarrowLauncher.exe"), kOldExe);
    EXPECT_EQ(read("patcher_version"), "3\n4");
  }

  std::shared_ptr<OrderedProcessTable> processes;
  std::shared_ptr<platform::ProcessTable> previousTable;
  std::uint32_t previousDelay = 0;
};

TEST_F(LauncherUpdateTest, NoLauncherDifferenceDownloadsNothing) {
  // Only the second line decides: "9\n4" differs in the patcher version alone and still downloads
  // nothing.
  for (const char* serverPair : {"3\n4", "9\n4"}) {  // equal; patcher-only difference
    SCOPED_TRACE(serverPair);
    server.setFile("/patcher_version", serverPair);
    EXPECT_EQ(QZPatcherUtil::updateLauncher(), QZPatcherUtil::kLauncherUpToDate);
    EXPECT_TRUE(server.requestsFor(kExePath).empty());
    EXPECT_TRUE(processes->terminated.empty());
    expectUnchanged();
  }
  // Neither run posted a LauncherReplaced message.
  EXPECT_TRUE(drainChannel(0).empty());
}

TEST_F(LauncherUpdateTest, LauncherDifferenceSwapsTheFileAndRecordsTheVersion) {
  server.setFile("/patcher_version", "9\n5");
  EXPECT_EQ(QZPatcherUtil::updateLauncher(), QZPatcherUtil::kLauncherUpdated) << dump();

  EXPECT_EQ(read("StonemarrowLauncher.exe"), kNewExe);
  EXPECT_EQ(fs::status(game("StonemarrowLauncher.exe")).permissions() & fs::perms::all, fs::perms(0750))
      << "the new executable keeps the old one's permissions";
  EXPECT_FALSE(exists("StonemarrowLauncher.exe.temp"));
  // The launcher version 5 comes from the server, but the patcher version stays the local 3 rather
  // than the server's 9.
  EXPECT_EQ(read("patcher_version"), "3\n5") << "the local patcher version stays";
  EXPECT_EQ(drainChannel(0), std::vector<int>{ePatcherMessage_LauncherReplaced});
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0) << "an update is not a cancel";
  EXPECT_TRUE(logged(1, L"launcher version updated"));

  // The running launcher was ended before the download, and only it.
  EXPECT_EQ(processes->terminated, std::vector<int>{4242});
  // {0}: when the launcher was ended, the server had received no request for the executable.
  EXPECT_EQ(processes->downloadsBeforeKill, std::vector<size_t>{0});
}

TEST_F(LauncherUpdateTest, NewLauncherWithoutAnOldOneIsExecutable) {
  fs::remove(game("StonemarrowLauncher.exe"));
  server.setFile("/patcher_version", "3\n5");
  ASSERT_EQ(QZPatcherUtil::updateLauncher(), QZPatcherUtil::kLauncherUpdated);
  EXPECT_EQ(read("StonemarrowLauncher.exe"), kNewExe);
  // With no old file to copy permissions from, the new executable still gets the owner execute
  // bit.
  EXPECT_NE(fs::status(game("StonemarrowLauncher.exe")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(LauncherUpdateTest, ServerDownFails) {
  server.setFile("/patcher_version", "3\n5");
  // The server stops after the version file is set, so even the version fetch fails and no process
  // is ended.
  server.stop();
  EXPECT_EQ(QZPatcherUtil::updateLauncher(), QZPatcherUtil::kLauncherUpdateFailed);
  EXPECT_TRUE(logged(3, L"failed to update patcher version"));
  EXPECT_TRUE(processes->terminated.empty());
  expectUnchanged();
}

TEST_F(LauncherUpdateTest, MissingExecutableOnServerKeepsEverything) {
  server.setFile("/patcher_version", "3\n5");
  server.removeFile(kExePath);
  EXPECT_EQ(QZPatcherUtil::updateLauncher(), QZPatcherUtil::kLauncherUpdateFailed);
  // Exactly one GET: a failed status is not retried.
  EXPECT_EQ(server.requestCount("GET", kExePath), 1u) << "a failed status is not asked again";
  expectUnchanged();
  EXPECT_TRUE(logged(3, L"failed to download launcher file"));
  bool reported = false;
  for (const auto& s : statuses())
    reported |= s.id == eTelemetry_PatcherError && s.condition.find("fileDownloader->download") != std::string::npos &&
                s.context == L"StonemarrowLauncher.exe.temp";
  EXPECT_TRUE(reported);
  EXPECT_TRUE(drainChannel(0).empty());
}

TEST_F(LauncherUpdateTest, RenameFailureRetriesThenKeepsTheVersionFile) {
  server.setFile("/patcher_version", "3\n5");
  // A folder in the launcher's place cannot be replaced by a file.
  fs::remove(game("StonemarrowLauncher.exe"));
  // Writing a file under that name creates a directory in the launcher's place.
  write("StonemarrowLauncher.exe/keep", "x");
  EXPECT_EQ(QZPatcherUtil::updateLauncher(), QZPatcherUtil::kLauncherUpdateFailed);
  EXPECT_EQ(read("StonemarrowLauncher.exe/keep"), "x") << "nothing in the way is deleted";
  // The version file keeps launcher version 4 because the swap never completed.
  EXPECT_EQ(read("patcher_version"), "3\n4");
  int retries = 0;
  for (const auto& line : lines()) retries += line.level == 1 && line.text == L"retry rename file";
  // One "retry rename file" info line per retry, kLauncherRenameRetries in all, each without
  // delay.
  EXPECT_EQ(retries, QZPatcherUtil::kLauncherRenameRetries);
  EXPECT_TRUE(logged(3, L" Launcher File Rename Failed"));
  ASSERT_FALSE(statuses().empty());
  EXPECT_EQ(statuses().back().condition, "Launcher File Rename Failed");
  EXPECT_TRUE(drainChannel(0).empty());
}

TEST_F(LauncherUpdateTest, CancelDuringDownloadStaysACancel) {
  server.setFile("/patcher_version", "3\n5");
  // The cancel waits on channel 1 before the call starts, and the throttled download keeps the
  // transfer running while it is acted on.
  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel, nullptr);
  qztest::HttpFault slow;
  slow.throttleBytesPerSecond = 20000;
  server.setFault(kExePath, slow);
  EXPECT_EQ(QZPatcherUtil::updateLauncher(), QZPatcherUtil::kLauncherUpdateFailed);
  // A halted flag of 1 tells a cancel apart from a plain failure, whose flag stays 0.
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  expectUnchanged();
}

}  // namespace
