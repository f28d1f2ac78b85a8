/*
 * Tests postStatus and postMessageAndCheckCancel, which push a message on channel 0 of the shared
 * queue and then consume any request waiting on channel 1. A waiting ePatcherMessage_Cancel makes
 * either call return false, set _g_patchHalted to 1, record event 17 and log "user aborted", with
 * 0 from postStatus and 1 from postMessageAndCheckCancel. Any other waiting id is consumed and the
 * call returns true. The fixture resets the halted flag because it is process-wide state shared
 * across tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "tests/support/PatcherRecorder.h"

namespace {

class PostTest : public ::testing::Test {
 protected:
  void SetUp() override { QZPatcherUtil::_g_patchHalted = 0; }
  QZPatcherMessageQueue& queue = QZPatcherMessageQueue::getInstance();
  qztest::PatcherRecorder report;
};

TEST_F(PostTest, StatusCarriesTextAndPercents) {
  EXPECT_TRUE(postStatus(L"Checking files", 40, 55));
  QZPatcherMessage state;
  EXPECT_EQ(queue.pop(0, &state), ePatcherMessage_Status);
  EXPECT_EQ(state.status, L"Checking files");
  EXPECT_EQ(state.percent, 40);
  // Both percents travel with the status text.
  EXPECT_EQ(state.nextPercent, 55);
  EXPECT_TRUE(report.events().empty());
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
}

TEST_F(PostTest, CancelOrOtherRequestOnChannelOne) {
  struct Row {
    const char* name;
    bool status;        // postStatus, else postMessageAndCheckCancel
    int queued;         // id waiting on channel 1 (0: none)
    bool expected;
    const wchar_t* log;  // info line on a cancel
  } rows[] = {
      {"status, cancel", true, ePatcherMessage_Cancel, false, L"//// user aborted(0)"},
      {"message, cancel", false, ePatcherMessage_Cancel, false, L"//// user aborted(1)"},
      {"status, other id", true, 3, true, nullptr},
      {"message, other id", false, 3, true, nullptr},
      {"message, nothing", false, 0, true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::PatcherRecorder rec;
    // Reset per row, since a cancel row leaves the flag at 1.
    QZPatcherUtil::_g_patchHalted = 0;
    if (row.queued) queue.push(1, row.queued);
    QZPatcherMessage data;
    data.index = 4;
    data.count = 9;
    data.detail = L"file.bin";
    const bool result = row.status ? postStatus(L"x", 1, 2) : postMessageAndCheckCancel(ePatcherMessage_FileBegin, &data);
    EXPECT_EQ(result, row.expected);
    // Channel 1 is empty afterwards whether the request was a cancel or any other id.
    EXPECT_EQ(queue.size(1), 0u);  // the request was consumed either way
    QZPatcherMessage state;
    // The message is posted to channel 0 even when a cancel then makes the call return false.
    EXPECT_EQ(queue.pop(0, &state), row.status ? ePatcherMessage_Status : ePatcherMessage_FileBegin);
    if (!row.status) {
      EXPECT_EQ(state.detail, L"file.bin");
      EXPECT_EQ(state.index, 4);
    }
    if (row.expected) {
      EXPECT_TRUE(rec.events().empty());
      EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
    } else {
      EXPECT_EQ(rec.events(), std::vector<int>{17});
      EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
      EXPECT_TRUE(rec.logged(1, row.log)) << rec.dump();
    }
  }
}

TEST_F(PostTest, NullDataAndNullText) {
  // Null data still posts the message id and returns true.
  EXPECT_TRUE(postMessageAndCheckCancel(ePatcherMessage_Finished, nullptr));
  EXPECT_EQ(queue.pop(0), ePatcherMessage_Finished);
  EXPECT_TRUE(postStatus(nullptr, 0, 0));
  QZPatcherMessage state;
  EXPECT_EQ(queue.pop(0, &state), ePatcherMessage_Status);
  // A null text arrives as an empty status string.
  EXPECT_EQ(state.status, L"");
}

}  // namespace
