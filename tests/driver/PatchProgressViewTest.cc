// The driver's progress display on its own: the messages of real runs (recorded from the flows)
// and hand-made sequences with a test clock, written to a memory stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "tests/support/Fakes.h"
#include "tests/support/FlowTestBase.h"
#include "tools/PatchProgressView.h"

namespace {

namespace fs = std::filesystem;
using qztools::PatchProgressView;

// Output of a view in memory, and a clock the test moves.
struct Screen {
  // open_memstream gives a stream whose writes grow `buffer`; `buffer` and `size` only show what
  // was written after a flush or a close.
  Screen() { out = open_memstream(&buffer, &size); }
  // The stream is closed before the buffer is freed, because closing writes the stream's last
  // state into `buffer` and `size`.
  ~Screen() {
    std::fclose(out);
    std::free(buffer);
  }
  std::string text() {
    // The flush makes `buffer` and `size` cover everything the view has written so far; without it
    // the last writes could be missing from the text.
    std::fflush(out);
    return std::string(buffer, size);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  // Off a terminal the width is 0; on a terminal it is 60 columns, which is where the long status
  // in the terminal test is cut. The clock lambda captures `this`, so the view reads `now` live
  // and the test moves time by changing it; the Screen must outlive any view made with these
  // options.
  PatchProgressView::Options options(bool terminal = false, bool verify = false) {
    PatchProgressView::Options o;
    o.out = out;
    o.terminal = terminal;
    o.width = terminal ? 60 : 0;
    o.verify = verify;
    o.clock = [this] { return now; };
    return o;
  }

  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = nullptr;
  std::uint32_t now = 1000;
};

// Takes the leading percentage from each "[ nn%] " line. A line without that shape fails the
// expectation and adds no value.
std::vector<int> percents(const std::vector<std::string>& lines) {
  std::vector<int> out;
  static const std::regex shape(R"(^\[ *(\d+)%\] )");
  for (const auto& line : lines) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, shape)) << line;
    if (!match.empty()) out.push_back(std::stoi(match[1]));
  }
  return out;
}

// The flows' messages of whole runs, replayed through the view as the driver sees them.
class RecordedRunTest : public qztest::FlowTestBase {
 protected:
  // Installs at 102 with 104 the latest, so the patch run has two versions to fetch; the install
  // test looks for "file 1/2 103.QZP". Free space is set to 100 GiB (100 << 30), which is ample
  // for these sizes.
  void SetUp() override {
    FlowTestBase::SetUp();
    model.options().latestVersion = 104;
    model.options().installVersion = 102;
    QZPatcherUtil::setApplyLibraryPath(fs::path(QZ_BINARY_DIR) / "bin" / "expapply.so");
    buildServer(true);
    writeFile(game("patcher_version"), "1\n1");
    disk.setFreeBytes(std::uint64_t{100} << 30);
  }
  void TearDown() override {
    // The apply library path is set by a static call, so it is cleared here and later tests do not
    // inherit it.
    QZPatcherUtil::setApplyLibraryPath({});
    FlowTestBase::TearDown();
  }
  void writeFile(const fs::path& path, const std::string& bytes) { qztest::writeFile(path, bytes); }

  // Replays the pushes since the last call, 40 ms apart on the view's clock.
  void replay(PatchProgressView& view, Screen& screen) {
    // pushed() returns every message recorded so far. `_replayed` counts the ones already fed, so
    // the replay after doPatch feeds only the patch's messages. Only channel 0 messages that carry
    // data reach the view, but every message, fed or not, moves the clock by 40.
    const auto messages = pushed();
    for (size_t i = _replayed; i < messages.size(); ++i) {
      screen.now += 40;
      if (messages[i].channel == 0 && messages[i].hasData) view.take(messages[i].id, messages[i].data);
    }
    _replayed = messages.size();
  }

  // Every value before the last must be below 100, so 100 can appear only on the final line.
  static void expectNeverBackwardsAndEndAt100(const std::vector<std::string>& lines, const std::string& finalLine) {
    ASSERT_FALSE(lines.empty());
    const auto values = percents(lines);
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]) << lines[i];
    for (size_t i = 0; i + 1 < values.size(); ++i) EXPECT_LT(values[i], 100) << lines[i];
    EXPECT_EQ(lines.back(), finalLine);
  }

  qztest::FakeDiskSpace disk;
  size_t _replayed = 0;
};

TEST_F(RecordedRunTest, InstallThenPatchWithVerification) {
  Screen screen;
  PatchProgressView view(screen.options(false, true));
  QZPatchFlow flow;
  // Each begin call comes before its flow runs, and each replay comes after its flow returns, so
  // the view sees the install's messages and then the patch's.
  view.beginInstall();
  ASSERT_TRUE(flow.doInstallFullClient(L"")) << log();
  replay(view, screen);
  // After the install the overall value must already be above 50, so the install fills more than
  // half the scale.
  const int afterInstall = view.overallPercent();
  EXPECT_GT(afterInstall, 50);
  view.beginPatchRun();
  ASSERT_TRUE(flow.doPatch(L"", 0, true)) << log();
  replay(view, screen);
  view.finish(true, L"UI3");
  const auto lines = screen.lines();
  expectNeverBackwardsAndEndAt100(lines, "[100%] UI3");
  // Each phase moved the scale: the install, the patch downloads, the steps, the verification.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("UI51 (2/2)") != std::string::npos; }),
            lines.end());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("file 1/2 103.QZP") != std::string::npos; }),
            lines.end());
}

TEST_F(RecordedRunTest, PendingRepairAndItsPatchRun) {
  // The game is at 102 with a "cleanup" file and a damaged pack. The run must still rise steadily
  // and end at 100.
  buildGame(102);
  writeFile(game("cleanup"), "");
  writeFile(game("Qzz/QZD00002.QZZ"), "broken");
  Screen screen;
  PatchProgressView view(screen.options());
  QZPatchFlow flow;
  view.beginPatchRun();
  ASSERT_TRUE(flow.doPatch(L"", 0, false)) << log();
  replay(view, screen);
  view.finish(true, L"UI3");
  const auto lines = screen.lines();
  expectNeverBackwardsAndEndAt100(lines, "[100%] UI3");
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("UI67") != std::string::npos; }),
            lines.end());
}

// Hand-made download messages: one 8 MiB file of four arriving at 5 MiB/s while the engine reports
// a speed of 1 B/s.
class DownloadLineTest : public testing::Test {
 protected:
  // `bytesDone` is what the whole run had finished before this file; `bytesTotal` is four files of
  // 8 MiB each, 32 MiB.
  void fileBegins(PatchProgressView& view, int index, std::uint64_t done) {
    QZPatcherMessage m;
    m.detail = L"Qzz/QZD0000" + std::to_wstring(index) + L".QZZ";
    m.index = index;
    m.count = 4;
    m.bytesDone = done;
    m.bytesTotal = 4 * kFile;
    view.take(ePatcherMessage_FileBegin, m);
  }
  // The engine's speed is fixed at 1 B/s, so any other speed on the line comes from the view's own
  // clock and byte counts.
  void transfer(PatchProgressView& view, std::uint64_t done) {
    QZPatcherMessage m;
    m.transferDone = done;
    m.transferTotal = kFile;
    m.transferSpeed = 1;
    view.take(32, m);
  }
  void fileEnds(PatchProgressView& view, int index, std::uint64_t done) {
    QZPatcherMessage m;
    m.index = index;
    m.count = 4;
    m.bytesDone = done;
    m.bytesTotal = 4 * kFile;
    view.take(ePatcherMessage_FileProgress, m);
  }
  void status(PatchProgressView& view, const wchar_t* text, int percent = 0, int next = 0) {
    QZPatcherMessage m;
    m.status = text;
    m.percent = percent;
    m.nextPercent = next;
    view.take(ePatcherMessage_Status, m);
  }

  // 8 << 20 bytes is 8 MiB.
  static constexpr std::uint64_t kFile = 8u << 20;
  Screen screen;
};

TEST_F(DownloadLineTest, RealSpeedTimeLeftAndTheFileOnlyWhileItIsWorkedOn) {
  PatchProgressView view(screen.options());
  view.beginPatchRun();
  status(view, L"Checking the game version", 1);
  QZPatcherMessage total;
  total.bytesTotal = 4 * kFile;
  view.take(ePatcherMessage_TotalSize, total);
  fileBegins(view, 1, 0);
  // Eight ticks of 100 ms at 0.5 MiB each give 4 MiB in 800 ms, 5 MiB/s. That is 4 of 32 MiB done,
  // leaving 28 MiB, about 5.6 s, shown as 0:06.
  for (int tick = 1; tick <= 8; ++tick) {
    screen.now += 100;
    transfer(view, tick * (kFile / 16));  // 0.5 MiB every 100 ms
  }
  const std::string half = platform::wideToUtf8(view.line());
  EXPECT_NE(half.find("| file 1/4 Qzz/QZD00001.QZZ 50%"), std::string::npos) << half;
  EXPECT_NE(half.find("| 4.0 MiB / 32.0 MiB |"), std::string::npos) << half;
  EXPECT_NE(half.find("| 5.0 MiB/s |"), std::string::npos) << half;
  EXPECT_NE(half.find("| 0:06 left"), std::string::npos) << half;  // 28 MiB at 5 MiB/s

  // One second later the file completes at 8 MiB; once its end is reported, the line names no
  // file.
  screen.now += 1000;
  transfer(view, kFile);
  fileEnds(view, 1, kFile);
  const std::string done = platform::wideToUtf8(view.line());
  EXPECT_EQ(done.find("file "), std::string::npos) << done;
  EXPECT_NE(done.find("8.0 MiB / 32.0 MiB"), std::string::npos) << done;

  // Nothing arrives for a while: no speed is claimed.
  screen.now += 5000;
  // Five seconds pass with no data, and the line then shows no speed at all.
  EXPECT_EQ(platform::wideToUtf8(view.line()).find("/s"), std::string::npos);
  // One line per step off a terminal: the status, the file; the transfers and the file's end add
  // none.
  EXPECT_EQ(screen.lines().size(), 2u) << screen.text();
}

TEST_F(DownloadLineTest, ApplyStepsEstimateTheTimeLeftFromTheirPace) {
  PatchProgressView view(screen.options());
  view.beginPatchRun();
  view.take(26, QZPatcherMessage{});
  // The first status alone gives no pace. Going from 3 to 27 in 3000 ms, a quarter of the steps,
  // puts three more quarters at about 9 s, which is why the test allows a range of 7 to 11.
  status(view, L"Applying update (1/4)", 3, 27);
  EXPECT_EQ(platform::wideToUtf8(view.line()).find(" left"), std::string::npos) << "no pace known yet";
  screen.now += 3000;
  status(view, L"Applying update (2/4)", 27, 52);  // a quarter of the steps in 3 s
  const std::string line = platform::wideToUtf8(view.line());
  std::smatch left;
  ASSERT_TRUE(std::regex_search(line, left, std::regex(R"((\d+):(\d\d) left)"))) << line;
  const int seconds = std::stoi(left[1]) * 60 + std::stoi(left[2]);
  EXPECT_GE(seconds, 7) << line;  // about three more quarters at that pace
  EXPECT_LE(seconds, 11) << line;
  // No message arrives in these 4 s, yet the estimate drops by exactly 4, so it is kept as a
  // deadline on the clock and not as a fixed number.
  screen.now += 4000;
  const std::string later = platform::wideToUtf8(view.line());
  ASSERT_TRUE(std::regex_search(later, left, std::regex(R"((\d+):(\d\d) left)"))) << later;
  EXPECT_EQ(std::stoi(left[1]) * 60 + std::stoi(left[2]), seconds - 4) << "the estimate counts down";
}

TEST_F(DownloadLineTest, OnATerminalOneLineIsRewrittenInPlace) {
  PatchProgressView view(screen.options(true));
  view.beginPatchRun();
  status(view, L"Checking the game version with a status text far longer than the terminal is wide", 1);
  view.refresh();
  screen.now += 100;
  view.refresh();  // too soon, nothing new
  screen.now += 300;
  view.refresh();
  view.breakLine();
  view.finish(true, L"Patch complete");
  const std::string text = screen.text();
  // Each write starts with a carriage return and an erase-line sequence, and the long status is
  // cut to the 60-column width. The refresh at +100 adds nothing; the one at +400 rewrites the
  // line; breakLine ends it with a newline, and the final status gets a line of its own.
  EXPECT_EQ(text,
            "\r\033[K[  0%] Checking the game version with a status text far lon"
            "\r\033[K[  0%] Checking the game version with a status text far lon\n"
            "\r\033[K[100%] Patch complete\n");
}

TEST(PatchProgressViewFormat, BytesAndDurations) {
  // Sizes below 1024 print as whole bytes, and larger ones print with one decimal in binary units:
  // 1536 / 1024 gives "1.5 KiB".
  EXPECT_EQ(PatchProgressView::formatBytes(0), L"0 B");
  EXPECT_EQ(PatchProgressView::formatBytes(1023), L"1023 B");
  EXPECT_EQ(PatchProgressView::formatBytes(1536), L"1.5 KiB");
  EXPECT_EQ(PatchProgressView::formatBytes(200u << 20), L"200.0 MiB");
  EXPECT_EQ(PatchProgressView::formatBytes(std::uint64_t{3} << 30), L"3.0 GiB");
  // Durations print as m:ss, with hours in front from an hour up: 750 s is 12:30, and 3723 s is 1
  // h 2 min 3 s, shown as 1:02:03.
  EXPECT_EQ(PatchProgressView::formatDuration(7), L"0:07");
  EXPECT_EQ(PatchProgressView::formatDuration(750), L"12:30");
  EXPECT_EQ(PatchProgressView::formatDuration(3723), L"1:02:03");
}

}  // namespace
