// The pack-check progress-and-cancel callbacks: message, fields, and what a queued cancel does.
#include "QZPatcherLib/QZPatchFlowCallbacks.h"

#include <gtest/gtest.h>

#include <set>

#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/support/FlowTestBase.h"

namespace {

using Callback = bool (*)(std::int32_t, std::int32_t, const std::wstring&);

// Each row pairs a callback with the message id it pushes on channel 0 and whether that message
// carries the file name; the verify row expects an empty name.
struct CallbackCase {
  const char* label;
  Callback callback;
  int message;
  bool showsName;
};

// Verify and cleanup both push id 33, so the message alone cannot tell them apart; the log test at
// the end separates them by the number each one logs.
const CallbackCase kCallbacks[] = {
    {"install", checkInstallMetaProgressCallback, 37, true},
    {"repair", checkRepairMetaProgressCallback, 34, true},
    {"verify", checkVerifyMetaProgressCallback, 33, false},
    {"cleanup", cleanupProgressCallback, 33, true},
};

class PackProgressCallbackTest : public qztest::FlowTestBase, public testing::WithParamInterface<CallbackCase> {};

TEST_P(PackProgressCallbackTest, PushesItsMessageAndGoesOnWithoutACancel) {
  const CallbackCase& c = GetParam();
  // This is a channel-1 message that is not a cancel. The callback still drains it: the queue's
  // size(1) ends at 0, the callback returns true, and the halt flag stays clear.
  QZPatcherMessageQueue::getInstance().push(1, 3);  // another request on channel 1 is consumed, not a cancel
  EXPECT_TRUE(c.callback(4, 9, L"Qzz/QZD00005.QZZ"));
  const auto messages = pushed();
  // The callback's own message is the last one pushed, so it is read from back().
  ASSERT_GE(messages.size(), 2u);
  const auto& m = messages.back();
  EXPECT_EQ(m.channel, 0u);
  EXPECT_EQ(m.id, c.message);
  EXPECT_EQ(m.data.index, 4);
  EXPECT_EQ(m.data.count, 9);
  EXPECT_EQ(m.data.name, c.showsName ? L"Qzz/QZD00005.QZZ" : L"");
  EXPECT_EQ(QZPatcherMessageQueue::getInstance().size(1), 0u);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
  EXPECT_FALSE(telemetry().contains(eTelemetry_UserCancel));
}

TEST_P(PackProgressCallbackTest, AQueuedCancelStopsAndIsReported) {
  const CallbackCase& c = GetParam();
  // With a cancel queued, the callback returns false, sets the halt flag to 1, records the
  // user-cancel telemetry and writes the abort line.
  queueCancel();
  EXPECT_FALSE(c.callback(0, 1, L"x"));
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  EXPECT_TRUE(telemetry().contains(eTelemetry_UserCancel));
  EXPECT_TRUE(logged("//// user aborted(downloading)(")) << log();
  EXPECT_EQ(pushedIds(0), std::vector<int>{c.message});  // the message still went out first
}

// Each instance takes its row's label as its name, for example
// AllFour/PackProgressCallbackTest.../install.
INSTANTIATE_TEST_SUITE_P(AllFour, PackProgressCallbackTest, testing::ValuesIn(kCallbacks),
                         [](const testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.label); });

TEST(PackProgressCallbackLog, EachCallbackNamesItselfWithItsOwnNumber) {
  // The numbers differ, so a log tells which callback saw the cancel.
  std::set<std::string> numbers;
  // Each callback logs into a fresh file of its own, so the text found there comes from that
  // callback alone.
  for (const auto& c : kCallbacks) {
    qztest::TempDir dir;
    setLogFilePath((dir / "log").wstring().c_str());
    QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
    c.callback(0, 1, L"");
    setLogFilePath(nullptr);
    const std::string text = qztest::readFile(dir / "log");
    const auto at = text.find("(downloading)(");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of "(downloading)(", so the ')' search starts past the opening bracket. The
    // key is the text from "(downloading)(" up to, but not including, the next ')'.
    numbers.insert(text.substr(at, text.find(')', at + 14) - at));
    // Channel 0 is drained so the next callback starts from an empty queue.
    while (QZPatcherMessageQueue::getInstance().pop(0)) {
    }
  }
  // Four distinct keys means no two callbacks log the same number.
  EXPECT_EQ(numbers.size(), 4u);
  // The cancels above left the global halt flag set; it is cleared here.
  QZPatcherUtil::_g_patchHalted = 0;
}

}  // namespace
