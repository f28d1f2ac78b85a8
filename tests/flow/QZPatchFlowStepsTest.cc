// Step texts and the shared failure report of the flow object.
#include <gtest/gtest.h>

#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/support/FlowTestBase.h"

namespace {

class PatchFlowStepsTest : public qztest::FlowTestBase {
 protected:
  // The status messages (id 1) pushed so far: text, percent, next percent.
  struct Status {
    std::wstring text;
    int percent, next;
    // The defaulted == compares all three fields, so EXPECT_EQ checks whole sequences of statuses.
    bool operator==(const Status&) const = default;
  };
  std::vector<Status> statuses() const {
    std::vector<Status> out;
    for (const auto& m : pushed()) {
      if (m.channel == 0 && m.id == ePatcherMessage_Status) out.push_back({m.data.status, m.data.percent, m.data.nextPercent});
    }
    return out;
  }
};

// beginSteps pushes step 1 and each nextStep pushes the following one. The percents come from 3 +
// 97·k/4 rounded: for k = 2, 51.5 rounds to 52. The fourth nextStep goes past the count, so it
// repeats "4/4" at 100..100.
TEST_F(PatchFlowStepsTest, StepTextsRunFromOneToCountAndNeverBeyond) {
  QZPatchFlow flow;
  ASSERT_TRUE(flow.beginSteps(3, 100, 4));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(flow.nextStep());
  const std::vector<Status> expected = {
      {L"UI51 (1/4)", 3, 27},  {L"UI51 (2/4)", 27, 52},   {L"UI51 (3/4)", 52, 76},
      {L"UI51 (4/4)", 76, 100}, {L"UI51 (4/4)", 100, 100},
  };
  EXPECT_EQ(statuses(), expected);
  // The text stays at the last step shown.
  EXPECT_EQ(flow.stepText(), L"UI51 (4/4)");
}

// A count of 0 is treated as 1, so the single step spans the whole range 3..100.
TEST_F(PatchFlowStepsTest, ACountOfZeroShowsStepOneOfOne) {
  QZPatchFlow flow;
  ASSERT_TRUE(flow.beginSteps(3, 100, 0));
  ASSERT_TRUE(flow.nextStep());
  const std::vector<Status> expected = {{L"UI51 (1/1)", 3, 100}, {L"UI51 (1/1)", 100, 100}};
  EXPECT_EQ(statuses(), expected);
}

// A queued cancel makes beginSteps return false and sets the halt flag. nextStep consumes the
// second cancel the same way, so the call after it finds an empty queue and returns true.
TEST_F(PatchFlowStepsTest, AQueuedCancelMakesTheStepCallsAnswerFalse) {
  QZPatchFlow flow;
  queueCancel();
  EXPECT_FALSE(flow.beginSteps(0, 100, 2));
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  queueCancel();
  EXPECT_FALSE(flow.nextStep());
  EXPECT_TRUE(flow.nextStep());  // the cancel was consumed
}

// reportFailure always returns false here. It logs the message with the "[ERROR\t]" prefix and
// posts the UI text as a status at 0..0. Its PatcherError telemetry body holds both the failure
// site's source line and the given context.
TEST_F(PatchFlowStepsTest, FailureReportLogsPostsTheTextAndRecordsTelemetry) {
  EXPECT_FALSE(QZPatchFlow::reportFailure(ePatcherUiText_VersionDownloadFailed, eFailureSite_DownloadServerVersion,
                                          L"patch_temp/ssvi", L"failed to fetch ssvi"));
  EXPECT_TRUE(logged("[ERROR\t] failed to fetch ssvi")) << log();
  const std::vector<Status> expected = {{L"UI44", 0, 0}};
  EXPECT_EQ(statuses(), expected);
  ASSERT_TRUE(telemetry().contains(eTelemetry_PatcherError));
  bool found = false;
  for (const auto& r : telemetry().records()) {
    if (r.id == eTelemetry_PatcherError &&
        r.body.find(L"if( !QZPatcherUtil::downloadFileFromPatchServer( L, kTransferVersionFileNameW, "
                    L"ssviFileName.c_str() ) )") != std::wstring::npos &&
        r.body.find(L"patch_temp/ssvi") != std::wstring::npos)
      found = true;
  }
  EXPECT_TRUE(found);
}

// After a cancel the failure text is still posted, but no PatcherError telemetry is recorded.
TEST_F(PatchFlowStepsTest, FailureReportAfterACancelSendsNoTelemetry) {
  queueCancel();
  EXPECT_FALSE(QZPatchFlow::reportFailure(ePatcherUiText_PatchDownloadFailed, eFailureSite_DownloadPatchFile, L"ctx"));
  EXPECT_FALSE(telemetry().contains(eTelemetry_PatcherError));
  EXPECT_EQ(statuses().size(), 1u);  // the text still went out
}

}  // namespace
