/*
 * Sets up and tears down the patch-flow sandbox and offers helpers that build server and game
 * content from the model and check the results. SetUp orders its steps so each piece finds what it
 * needs: folders before the config file, the config before LauncherConfig, the telemetry recorder
 * before the event table, the push observer last. TearDown removes them roughly in reverse and
 * resets the process state again. Pushed messages are copied under _pushedMutex because the
 * observer runs on whichever thread pushes.
 */
#include "tests/support/FlowTestBase.h"

#include <sys/stat.h>

#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "tests/support/PatcherRecorder.h"
#include "tools/fixtures/RunProgram.h"

namespace qztest {

namespace fs = std::filesystem;

namespace {

// Every UI text number the flows use reads back as "UI<n>".
std::string uiTextSection() {
  // Numbers 1 to 140 each get a line such as "7=UI7"; no entry exists above 140.
  std::string out = "[EN]\n";
  for (int n = 1; n <= 140; ++n) out += std::to_string(n) + "=UI" + std::to_string(n) + "\n";
  return out;
}

}  // namespace

void FlowTestBase::resetProcessState() {
  // Both channels are drained so messages left by an earlier test cannot reach this one.
  drainChannel(0);
  drainChannel(1);
  QZPatcherUtil::_g_patchHalted = 0;
  resetGlobalCurlStateForTest();
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  // The downloader is a shared instance, so its callback and session carry over between tests
  // unless cleared here.
  downloader->setProgressCallback(nullptr);
  downloader->resetSession();
  QZCurlFileDownloader::setTotalDownloadSize(0);
  QZPatcherUtil::setAutoCleanupChoice(false);
}

void FlowTestBase::SetUp() {
  resetProcessState();
  resetTelemetryForTest();
  // The folders must exist before the config file is written and before the game folder is made
  // current.
  fs::create_directories(exeDir);
  fs::create_directories(gameDir);
  server.setDocumentRoot(serverRoot);
  // PATCH_URL takes the server's base address, so the server member must already be built; the
  // extraConfig() lines land inside section CONFIG, ahead of the "[EN]" text section.
  writeFile(exeDir / "config.ini", "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\n"
                                   "TLS_VERIFY=0\nTELEMETRY_SALT=flow-test-salt\nPATCH_URL=" +
                                       server.baseUrl() + "/\n" + extraConfig() + "\n" + uiTextSection());
  LauncherConfig::Options options;
  options.executableFolder = exeDir;
  options.currentFolder = gameDir;
  options.prompt = std::make_shared<ScriptedPrompt>();
  _config = std::make_unique<LauncherConfig>(options);
  LauncherConfig::setInstanceForTest(_config.get());
  // The scoped holder restores the previous current folder when TearDown resets it.
  _cwd = std::make_unique<ScopedCurrentDir>(gameDir);
  // The log goes into the sandbox, where log() reads it back.
  setLogFilePath((box / "update.log").wstring().c_str());
  // Patches are applied with the stand-in library the build makes.
  QZPatcherUtil::setApplyLibraryPath(fs::path(QZ_BINARY_DIR) / "bin" / "expapply.so");
  // The event table exists from the start, so queued telemetry reaches the recorder.
  _telemetry = std::make_unique<TelemetryRecorder>();
  buildEventTable();
  // The payload is copied when present, since the observer is handed only a pointer to it.
  QZPatcherMessageQueue::getInstance().setPushObserver(
      [this](std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
        PushedMessage m;
        m.channel = channel;
        m.id = id;
        m.hasData = data != nullptr;
        if (data) m.data = *data;
        std::lock_guard<std::mutex> lock(_pushedMutex);
        _pushed.push_back(std::move(m));
      });
}

void FlowTestBase::TearDown() {
  // Removed first because the observer captures this fixture; a push after the fixture is gone
  // would otherwise write into a destroyed object.
  QZPatcherMessageQueue::getInstance().setPushObserver({});
  QZPatcherUtil::setApplyLibraryPath({});
  setLogFilePath(nullptr);
  _cwd.reset();
  _telemetry.reset();
  resetTelemetryForTest();
  // The global instance is cleared before _config is destroyed, so nothing can find a freed
  // config.
  LauncherConfig::setInstanceForTest(nullptr);
  _config.reset();
  // Run again so state this test left behind does not reach the next one.
  resetProcessState();
}

void FlowTestBase::buildServer(bool withPatches) { writeServerTree(model, serverRoot, withPatches); }

void FlowTestBase::buildGame(int version) { writeGameFolder(model, gameDir, version); }

// Diffs the game at version-1 against a copy of version whose metadata file is swapped: (5, 4)
// writes patch/5.QZP carrying version-4 metadata. ASSERT_EQ returns from this helper only, so the
// caller must check for a fatal failure itself.
void FlowTestBase::servePatchWithMetadataOf(int version, int metaVersion) {
  const fs::path old = box / "patch-old", young = box / "patch-new";
  writeGameFolder(model, old, version - 1);
  writeGameFolder(model, young, version);
  writeFile(young / "Qzz/qzd00000.meta", model.metaBytes(metaVersion));
  ASSERT_EQ(runProgram({patchMakerPath().string(), old.string(), young.string(),
                        (serverRoot / "patch" / (std::to_string(version) + ".QZP")).string()}),
            0);
}

// The error_code overload makes a path that cannot be examined read as absent instead of throwing.
bool FlowTestBase::exists(const std::string& name) const {
  std::error_code ec;
  return fs::exists(game(name), ec);
}

std::string FlowTestBase::log() const {
  std::error_code ec;
  // Before anything is logged the file may not exist; that reads as an empty log.
  return fs::exists(box / "update.log", ec) ? readFile(box / "update.log") : std::string();
}

// A missing file stops the check there; a differing file is reported and the loop goes on. Extra
// files in the game folder are not checked.
void FlowTestBase::expectGameAt(int version) const {
  for (const auto& [name, bytes] : model.gameFiles(version)) {
    ASSERT_TRUE(exists(name)) << name;
    EXPECT_TRUE(read(name) == bytes) << name << " differs from version " << version;
  }
}

void FlowTestBase::writeLauncherVersion() {
  // Written like the server's patcher_version (second number without a trailing newline), so the
  // two pairs compare equal.
  writeFile(game("patcher_version"), std::to_string(model.options().patcherVersion) + "\n" +
                                         std::to_string(model.options().launcherVersion));
}

std::vector<PushedMessage> FlowTestBase::pushed() const {
  std::lock_guard<std::mutex> lock(_pushedMutex);
  return _pushed;
}

// Filters a snapshot from pushed(), so the lock is not held while filtering.
std::vector<int> FlowTestBase::pushedIds(std::uint32_t channel) const {
  std::vector<int> ids;
  for (const auto& m : pushed()) {
    if (m.channel == channel) ids.push_back(m.id);
  }
  return ids;
}

void FlowTestBase::clearPushed() {
  std::lock_guard<std::mutex> lock(_pushedMutex);
  _pushed.clear();
}

// Matches only channel 0 status messages with exactly this text.
bool FlowTestBase::statusShown(const std::wstring& text) const {
  for (const auto& m : pushed()) {
    if (m.channel == 0 && m.id == ePatcherMessage_Status && m.data.status == text) return true;
  }
  return false;
}

void FlowTestBase::queueCancel() { QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel); }


void FlowTestBase::plantOutsideWitnesses() {
  writeFile(sentinel(), kSentinelText);
  fs::create_directories(outside());
}

void FlowTestBase::expectSentinelUnchanged() const {
  EXPECT_EQ(readFile(sentinel()), kSentinelText) << "the sentinel beside the game folder changed";
}

void FlowTestBase::expectOutsideUntouched() const {
  expectSentinelUnchanged();
  // fs::is_empty throws when the outside folder does not exist, so plantOutsideWitnesses must run
  // first.
  EXPECT_TRUE(fs::is_empty(outside())) << "something was written beside the game folder";
}

void FlowTestBase::plantLink(const std::string& name, const fs::path& target) {
  fs::create_directories(game(name).parent_path());
  // create_symlink fails on an existing name, hence the removal, which lets the link replace a
  // file the game build put there.
  fs::remove(game(name));
  fs::create_symlink(target, game(name));
}

void FlowTestBase::plantFifo(const std::string& name) {
  fs::create_directories(game(name).parent_path());
  fs::remove(game(name));
  // mkfifo fails on an existing name, hence the removal; the path joins fifos only after creation
  // succeeded, since ASSERT_EQ returns on failure.
  ASSERT_EQ(::mkfifo(game(name).c_str(), 0600), 0);
  fifos.push_back(game(name));
}

}  // namespace qztest
