// The flow object's shared machinery: step percentages, the size check of a patch file, the
// server-address builders, the disk-space check and the state reset.
#include "QZPatcherLib/QZPatchFlow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/TextCodec.h"

#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "tests/support/FlowTestBase.h"

namespace {

namespace fs = std::filesystem;
using qztest::writeFile;

// This fixture adds nothing to FlowTestBase; it is used for tests that need the game folder, the
// server or the log.
class PatchFlowTest : public qztest::FlowTestBase {};

// The expected values fit low + (high − low) · min(step, count) / count, rounded to the nearest,
// with a count of 0 acting as 1. For example, 0..100 with count 3 and step 2 gives 66.67, which
// rounds to 67.
TEST(PatchFlowSteps, StepPercentTable) {
  struct Case {
    std::uint32_t low, high, count, step, expected;
  };
  const Case cases[] = {
      {3, 100, 4, 0, 3},   {3, 100, 4, 1, 27},  {3, 100, 4, 2, 52}, {3, 100, 4, 3, 76},
      {3, 100, 4, 4, 100}, {3, 100, 4, 9, 100},  // a step beyond the count is capped
      {10, 100, 0, 0, 10},  {10, 100, 0, 5, 10},  // count 0: the step is capped to 0, then the count is 1
      {10, 100, 1, 1, 100},
      {0, 100, 3, 1, 33},  {0, 100, 3, 2, 67},   // rounded to the nearest
      {100, 3, 4, 1, 27},                         // a reversed range is swapped
      {50, 50, 5, 2, 50},  {0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Each row uses a fresh flow so no step state carries over from the row before.
    QZPatchFlow flow;
    flow.setStepsForTest(c.low, c.high, c.count, 0);
    EXPECT_EQ(flow.stepPercent(c.step), c.expected) << c.low << ".." << c.high << " count " << c.count << " step " << c.step;
  }
}

// A new flow has repeat and removeTemp on and a single step over 0..100.
TEST(PatchFlowState, ConstructionAndResetState) {
  QZPatchFlow flow;
  EXPECT_TRUE(flow.repeat());
  EXPECT_TRUE(flow.removeTemp());
  EXPECT_EQ(flow.stepCount(), 1u);
  EXPECT_EQ(flow.stepPercent(0), 0u);  // a new flow covers 0..100 in one step
  EXPECT_EQ(flow.stepPercent(1), 100u);

  flow.setStepsForTest(5, 90, 7, 3);
  // resetState clears the global halt flag and the auto-cleanup choice as well as the flow's own
  // step state. That is why both globals are set before the call.
  QZPatcherUtil::_g_patchHalted = 1;
  QZPatcherUtil::setAutoCleanupChoice(true);
  flow.resetState();
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
  EXPECT_FALSE(QZPatcherUtil::getAutoCleanupChoice());
  EXPECT_EQ(flow.stepIndex(), 0u);
  EXPECT_EQ(flow.stepCount(), 1u);
  // After a reset the range collapses to 0..0, so even a completed step reports 0.
  EXPECT_EQ(flow.stepPercent(1), 0u);  // after a reset the range is 0..0
}

// A size mismatch or a missing file fails the check, and a mismatched file is deleted. A negative
// or NaN expected size counts as unknown: the check passes, keeps the file, and logs it.
TEST_F(PatchFlowTest, PatchFileSizeCheck) {
  struct Case {
    const char* name;
    const char* bytes;  // null: no file
    double expected;
    bool result;
    bool kept;
    const char* logText;
  };
  const Case cases[] = {
      {"exact", "0123456789", 10, true, true, nullptr},
      {"short", "012345678", 10, false, false, "failed to check patch file size - file(patch_temp/short) origin size:10 / current size:9"},
      {"long", "0123456789A", 10, false, false, "current size:11"},
      {"missing", nullptr, 10, false, false, "failed to check patch file - 2"},
      {"unknown", "0123", -1, true, true, "patch file size unknown - file(patch_temp/unknown)"},
      {"notanumber", "0123", std::nan(""), true, true, "patch file size unknown"},
  };
  QZPatchFlow flow;
  for (const Case& c : cases) {
    // The names are ASCII, so widening each char one by one keeps them unchanged.
    const std::string rel = std::string("patch_temp/") + c.name;
    if (c.bytes) writeFile(game(rel), c.bytes);
    const std::wstring wide(rel.begin(), rel.end());
    EXPECT_EQ(flow.checkPatchFileSize(wide.c_str(), c.expected), c.result) << c.name;
    EXPECT_EQ(exists(rel), c.kept) << c.name;
    if (c.logText) {
      EXPECT_TRUE(logged(c.logText)) << c.name << "\n" << log();
    }
  }
}

// A folder under the patch file's name fails the check but is left in place.
TEST_F(PatchFlowTest, SizeCheckNeverDeletesAFolder) {
  fs::create_directories(game("patch_temp/101.QZP"));
  QZPatchFlow flow;
  EXPECT_FALSE(flow.checkPatchFileSize(L"patch_temp/101.QZP", 5));
  EXPECT_TRUE(exists("patch_temp/101.QZP"));
}

// The addition builder gives PATCH_URL + "/ads/" + path, and the client builder gives PATCH_URL +
// "/client/" + version + "/" + path. Every backslash in the path becomes a slash.
TEST_F(PatchFlowTest, AddressBuildersJoinThePatchUrlAndTurnBackslashesIntoSlashes) {
  QZPatchFlow flow;
  const std::wstring base = platform::utf8ToWide(server.baseUrl()) + L"/";
  EXPECT_EQ(flow.makeAdditionFileUrl(L".png/7/banner01.png"), base + L"ads/.png/7/banner01.png");
  EXPECT_EQ(flow.makeAdditionFileUrl(L"a\\b\\c.txt"), base + L"ads/a/b/c.txt");
  EXPECT_EQ(flow.makeClientFileUrl(L"build103", L"bin64\\plugins\\render.dll"),
            base + L"client/build103/bin64/plugins/render.dll");
  // No length limit: a long name is never cut.
  const std::wstring longName(3000, L'x');
  EXPECT_EQ(flow.makeClientFileUrl(L"v", longName.c_str()), base + L"client/v/" + longName);
}

// However PATCH_URL ends (a slash, a backslash, nothing), the addresses hold no "//" after it.
TEST_F(PatchFlowTest, AddressBuildersJoinAnyPatchUrlEndingWithOneSlash) {
  struct Case {
    const char* patchUrl;
    const wchar_t* addition;
    const wchar_t* client;
  };
  // The last row shows that backslashes inside PATCH_URL itself also become slashes.
  const Case cases[] = {
      {"http://h/game/", L"http://h/game/ads/a/b.txt", L"http://h/game/client/v/bin64/x.dll"},
      {"http://h/game", L"http://h/game/ads/a/b.txt", L"http://h/game/client/v/bin64/x.dll"},
      {"http://h/game\\", L"http://h/game/ads/a/b.txt", L"http://h/game/client/v/bin64/x.dll"},
      {"http://h\\game\\", L"http://h/game/ads/a/b.txt", L"http://h/game/client/v/bin64/x.dll"},
  };
  QZPatchFlow flow;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patchUrl);
    // The flow was built before this call, so the builders read PATCH_URL at each call rather than
    // once when the flow is constructed.
    config().setPatchUrl(c.patchUrl);
    EXPECT_EQ(flow.makeAdditionFileUrl(L"a\\b.txt"), c.addition);
    EXPECT_EQ(flow.makeClientFileUrl(L"v", L"bin64\\x.dll"), c.client);
  }
}

// The client counts as installed only when qzd00000.meta exists and there is no install_version
// file.
TEST_F(PatchFlowTest, ClientCountsAsInstalledOnlyWithPackagesAndNoUnfinishedInstall) {
  QZPatchFlow flow;
  EXPECT_FALSE(flow.isClientInstalled());  // empty folder
  buildGame(101);
  EXPECT_TRUE(flow.isClientInstalled());
  writeFile(game("install_version"), "build103\n");
  EXPECT_FALSE(flow.isClientInstalled());
  fs::remove(game("install_version"));
  fs::remove(game("Qzz/qzd00000.meta"));
  EXPECT_FALSE(flow.isClientInstalled());
}

// The first path component is the name's last four characters: ".png" for "banner01.png" and all
// of "a.js" for "a.js". Names shorter than four characters give an empty path.
TEST(PatchFlowAdditionPath, ServerPathOfAnAdditionalFile) {
  EXPECT_EQ(makeAdditionFilePath(L"banner01.png", 7), L".png/7/banner01.png");
  EXPECT_EQ(makeAdditionFilePath(L"a.js", 12), L"a.js/12/a.js");
  EXPECT_EQ(makeAdditionFilePath(L"abc", 1), L"");  // too short to have a server path
  EXPECT_EQ(makeAdditionFilePath(L"", 1), L"");
}

class DiskSpaceCheckTest : public qztest::FlowTestBase {
 protected:
  qztest::FakeDiskSpace disk;
  // kMiB is one mebibyte in bytes.
  static constexpr std::uint64_t kMiB = 1024 * 1024;
};

// Exactly 61440 MiB of free space already passes; 61440 MiB plus a byte short of one more MiB
// passes as well. If the free space cannot be read, the check also passes, without a prompt or a
// log line.
TEST_F(DiskSpaceCheckTest, EnoughOrUnreadableFreeSpacePassesWithoutAsking) {
  disk.setFreeBytes(61440 * kMiB);
  EXPECT_TRUE(checkDiskSpace());
  disk.setFreeBytes(61440 * kMiB + kMiB - 1);
  EXPECT_TRUE(checkDiskSpace());
  disk.setFailing(true);
  EXPECT_TRUE(checkDiskSpace());
  EXPECT_TRUE(prompt().requests().empty());
  EXPECT_FALSE(logged("disk Space not enough"));
}

TEST_F(DiskSpaceCheckTest, TooLittleSpaceAsksAndNoStops) {
  disk.setFreeBytes(61440 * kMiB - 1);  // 61,439 MiB and a bit
  // Scripted answers are used in order. The first prompt gets No, so the check returns false; the
  // second gets Yes, so it returns true. Both prompts are Yes/No boxes with the caption "Launcher"
  // and text UI86.
  prompt().script(platform::PromptAnswer::No);
  prompt().script(platform::PromptAnswer::Yes);
  EXPECT_FALSE(checkDiskSpace());
  EXPECT_TRUE(checkDiskSpace());
  const auto requests = prompt().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].buttons, platform::PromptButtons::YesNo);
  EXPECT_EQ(requests[0].caption, L"Launcher");
  EXPECT_EQ(requests[0].text, L"UI86");
  EXPECT_TRUE(logged("disk Space not enough"));
}

// In silent mode the check logs the shortage but never prompts and returns true, so the scripted
// No is never used.
TEST_F(DiskSpaceCheckTest, SilentModeNeverAsksAndGoesOn) {
  disk.setFreeBytes(10 * kMiB);
  config().setSilentMode(true);
  prompt().script(platform::PromptAnswer::No);
  EXPECT_TRUE(checkDiskSpace());
  EXPECT_TRUE(prompt().requests().empty());
  EXPECT_TRUE(logged("disk Space not enough"));
}

}  // namespace
