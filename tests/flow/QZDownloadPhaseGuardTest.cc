// The download-phase guards: their start and end messages, and the progress callback they install.
#include "QZPatcherLib/QZDownloadPhaseGuard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "tests/support/FlowTestBase.h"

namespace {

// Builds the server so client_version can be downloaded inside each test.
class DownloadPhaseGuardTest : public qztest::FlowTestBase {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    buildServer();
  }
  // Downloads a file and answers whether a named progress message (ePatcherMessage_TransferProgressNamed) was pushed
  // meanwhile.
  bool downloadReportsNamedProgress() {
    // Moving the fake clock 1000 ticks on lets the downloader's next report fall due during this
    // download.
    ticks.advance(1000);  // past the downloader's report interval
    // Clearing first means only messages from this one download are inspected.
    clearPushed();
    EXPECT_TRUE(QZCurlFileDownloader::getInstance()->download(L"", L"client_version", L"cv", true));
    const auto ids = pushedIds(0);
    return std::find(ids.begin(), ids.end(), ePatcherMessage_TransferProgressNamed) != ids.end();
  }
  // Starts at 5000 and moves only when the test advances it.
  qztest::FakeTickSource ticks{5000};
};

TEST_F(DownloadPhaseGuardTest, ApplyGuardPushes26Then27Once) {
  {
    // The begin message is pushed when the guard is made, not later.
    auto guard = QZDownloadPhaseGuard::forApply();
    EXPECT_EQ(pushedIds(0), std::vector<int>{ePatcherMessage_ApplyPhaseBegin});
    // close pushes the end message at once.
    guard.close();
    EXPECT_EQ(pushedIds(0), (std::vector<int>{ePatcherMessage_ApplyPhaseBegin, ePatcherMessage_ApplyPhaseEnd}));
  }
  // Destroying an already closed guard adds nothing.
  EXPECT_EQ(pushedIds(0), (std::vector<int>{ePatcherMessage_ApplyPhaseBegin,
                                            ePatcherMessage_ApplyPhaseEnd}));  // closed early: nothing more at the end
}

TEST_F(DownloadPhaseGuardTest, RepairAndInstallGuardsInstallTheCallbackForTheirPhase) {
  struct Case {
    const char* label;
    // Each factory takes the progress callback and returns the guard by value.
    QZDownloadPhaseGuard (*make)(QZDownloadProgressCallback);
    int start, end;
  };
  const Case cases[] = {{"repair", &QZDownloadPhaseGuard::forRepair, ePatcherMessage_RepairDownloadBegin,
                         ePatcherMessage_RepairDownloadEnd},
                        {"install", &QZDownloadPhaseGuard::forInstall, ePatcherMessage_InstallDownloadBegin,
                         ePatcherMessage_InstallDownloadEnd}};
  for (const Case& c : cases) {
    clearPushed();
    {
      // The guard keeps onDownloadProgressNamed installed as the download callback for its
      // lifetime.
      auto guard = c.make(onDownloadProgressNamed);
      const auto started = pushedIds(0);
      EXPECT_EQ(started, std::vector<int>{c.start}) << c.label;
      EXPECT_TRUE(downloadReportsNamedProgress()) << c.label;
    }
    // Leaving the scope pushes the phase's end message last.
    EXPECT_EQ(pushedIds(0).back(), c.end) << c.label;
    // Once the guard is gone the callback is removed, so a later download pushes no named
    // progress.
    EXPECT_FALSE(downloadReportsNamedProgress()) << c.label << ": the callback is removed at the end";
  }
}

}  // namespace
