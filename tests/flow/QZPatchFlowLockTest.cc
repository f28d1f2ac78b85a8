// The game folder's lock: a flow started while another run holds the folder waits briefly, then
// fails with its status text and a log line and changes nothing; flows nested in one run share the
// lock, and the lock is free again when the run ends.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "Platform/FileLock.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/support/FlowTestBase.h"

namespace {

namespace fs = std::filesystem;

class PatchFlowLockTest : public qztest::FlowTestBase {
 protected:
  std::string extraConfig() const override { return "PATCH_LOCK_WAIT_MS=150\n"; }
  void SetUp() override {
    FlowTestBase::SetUp();
    model.options().latestVersion = 102;
    model.options().installVersion = 102;
    buildServer(true);
    buildGame(101);
    qztest::writeFile(game("patcher_version"), "1\n1");
  }
  // Takes the folder's lock as another run would.
  std::unique_ptr<platform::FileLock> holdFolder() {
    std::unique_ptr<platform::FileLock> lock;
    int error = 0;
    EXPECT_EQ(platform::lockFileExclusive(game("patch.lock"), 0, lock, error), platform::FileLockStatus::Locked);
    return lock;
  }
  bool statusShown(const std::wstring& text) const {
    for (const auto& m : pushed()) {
      if (m.channel == 0 && m.id == ePatcherMessage_Status && m.data.status == text) return true;
    }
    return false;
  }
};

TEST_F(PatchFlowLockTest, AFlowStartedWhileAnotherRunHoldsTheFolderFailsAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<bool(QZPatchFlow&)> run;
  };
  const Case cases[] = {
      {"patch run", [](QZPatchFlow& f) { return f.doPatch(L"", 0, true); }},
      {"full install", [](QZPatchFlow& f) { return f.doInstallFullClient(L""); }},
      {"repair", [](QZPatchFlow& f) { return f.doCleanup(L""); }},
  };
  const auto holder = holdFolder();
  const auto before = qztest::readTree(gameDir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearPushed();
    server.clearRequests();
    // A cancel the holder's run has taken stays with it: the refused flow resets no shared state.
    QZPatcherUtil::_g_patchHalted = 1;
    QZPatchFlow flow;
    EXPECT_FALSE(c.run(flow));
    EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
    EXPECT_TRUE(statusShown(kFolderBusyDefaultTextW));
    EXPECT_TRUE(logged("the game folder is in use by another patch run")) << log();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(qztest::readTree(gameDir) == before);
  }
}

// A repair inside the patch run (and the patch run that closes it) runs under the run's own lock;
// when the run ends, the lock is free again.
TEST_F(PatchFlowLockTest, NestedFlowsShareTheLockAndReleaseItAtTheEnd) {
  qztest::writeFile(game("cleanup"), "");
  QZPatchFlow flow;
  ASSERT_TRUE(flow.doPatch(L"", 0, false)) << log();
  EXPECT_TRUE(logged("doCleanup"));
  EXPECT_FALSE(logged("in use by another patch run"));
  EXPECT_TRUE(read("Qzz/qzd00000.meta") == model.metaBytes(102));
  EXPECT_NE(holdFolder(), nullptr);
  // The same flow object runs again once the holder lets go.
  ASSERT_TRUE(flow.doPatch(L"", 0, false)) << log();
}

}  // namespace
