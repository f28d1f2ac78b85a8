// The progress bridge on the recording engine with the test clock: every patcher message id and
// the page calls its tick makes, the size, speed and time texts, the speed smoothing and the two
// remaining-time estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/cefclient/RootWindowSandbox.h"

namespace {

using shelltest::WindowSandbox;
using Strings = std::vector<std::string>;

constexpr char kUiTexts[] =
    "LANGUAGE=EN\n[EN]\n3=Update complete\n58=Applying %s (%%)\n69=Repair download\n97=Full install\n";

QZPatcherMessageQueue& Queue() { return QZPatcherMessageQueue::getInstance(); }

void DrainChannel(int channel) {
  while (Queue().pop(channel) != 0) {
  }
}

// Makes `state` the whole state record of channel 0: pushes the ids that carry its fields, then
// drops them from the queue.
void SetChannelState(const QZPatcherMessage& state) {
  for (int id : {5, 1, 4, 31, 28, 10, 7}) Queue().push(0, id, &state);
  DrainChannel(0);
}

struct ProgressWindow {
  explicit ProgressWindow(WindowSandbox& shell) : shell(shell), window(shell.OpenMainWindow()) {
    shell.BrowserOf(window)->main_frame()->ClearScripts();
    client::RootWindowWin::ResetSpeedSmoothing();
  }
  // The page calls one tick made.
  Strings Tick() {
    shell.BrowserOf(window)->main_frame()->ClearScripts();
    window->OnPatchTimer();
    return shell.Scripts(window);
  }
  Strings Calls(const std::function<void(client::RootWindowWin&)>& action) {
    shell.BrowserOf(window)->main_frame()->ClearScripts();
    action(*window);
    return shell.Scripts(window);
  }
  WindowSandbox& shell;
  std::shared_ptr<client::RootWindowWin> window;
};

QZPatcherMessage Record(std::function<void(QZPatcherMessage&)> fill) {
  QZPatcherMessage m;
  fill(m);
  return m;
}

TEST(ProgressBridge, EveryIdMakesItsPageCalls) {
  WindowSandbox shell({.config_lines = kUiTexts});
  DrainChannel(0);
  const std::uint32_t now = 1000;  // the test clock's start
  struct Row {
    int id;
    QZPatcherMessage state;
    Strings calls;
  } rows[] = {
      {1, Record([](auto& m) { m.percent = 40; m.nextPercent = 60; m.status = L"Checking (1/3)"; }),
       {"setDownloadProgress(40)", "setMessageText('Checking (1/3)')"}},
      {2, {},
       {"setDownloadProgress(100)", "setPatchTime('0:00')", "setDownloadSpeed('0.00KB/s')",
        "setMessageText('Update complete')", "setMessageText2('Update complete',3)", "setPatchButtonState(0)"}},
      {4, Record([](auto& m) { m.subPercent = 0; m.percent = 7; }), {}},
      {4, Record([](auto& m) { m.subPercent = 55; }), {"setDownloadProgress(55)"}},
      {5, {}, {"setFileDownloadProgress(0)"}},
      {6, {}, {"setDownloadSpeed('0.00KB/s')"}},
      {8, Record([](auto& m) { m.bytesDone = 1536; m.bytesTotal = 4096; }), {"setDownloadFileSizeNow('1.50 KB')"}},
      {10, {}, {}},
      // Texts from the engine reach the page escaped.
      {11, Record([](auto& m) { m.status = L"it's \\ done\n</script>"; }),
       {"setMessageText('it\\'s \\\\ done\\n</script>')"}},
      {13, Record([](auto& m) { m.percent = 33; }), {"setDownloadProgress(33)"}},
      {17, {}, {}},
      {18, {}, {}},
      {19, Record([](auto& m) { m.bytesTotal = 2 * 1024 * 1024; }),
       {"setDownloadFileSizeFull('2.00MB')", "setDownloadFileSizeNow('0.00 B')"}},
      {20, Record([](auto& m) { m.name = L"bin64\\Game.exe"; m.status = L"Fetching"; }),
       {"setMessageText('Fetching[bin64/Game.exe]')", "setFileDownloadProgress(0)"}},
      {20, {}, {}},
      {22, Record([](auto& m) { m.transferTotal = 2000000; m.transferDone = 500000; m.transferSpeed = 4096;
                                m.status = L"Downloading"; }),
       {"setDownloadSpeed('0.00KB/s')", "setMessageText('Downloading')"}},
      {25, Record([](auto& m) { m.applyPercent = 50; }), {}},
      {28, Record([](auto& m) { m.applyPercent = 140; m.name = L"patch\\1.patch"; }),
       {"setMessageText('Applying patch/1.patch (%)')", "setFileDownloadProgress(100)"}},
      {29, {}, {"setMessageText('Repair download')", "setDownloadFileSizeFull('0.00KB')", "setDownloadFileSizeNow('0.00 B')"}},
      {30, {}, {"setDownloadProgress(0)", "setFileDownloadProgress(0)"}},
      {31, Record([](auto& m) { m.transferDone = 1; m.transferTotal = 3; }),
       {"setFileDownloadProgress(33)", "setDownloadSpeed('0.00KB/s')"}},
      {31, Record([](auto& m) { m.transferDone = 0; m.transferTotal = 0; }),
       {"setFileDownloadProgress(0)", "setDownloadSpeed('0.00KB/s')"}},
      {32, Record([](auto& m) { m.bytesTotal = 3 * 1024 * 1024; m.index = 1; m.count = 4; m.transferDone = 50;
                                m.transferTotal = 200; m.name = L"Qzz\\QZD00001.QZZ"; }),
       {"setDownloadSpeed('0.00KB/s')", "setDownloadFileSizeFull('3.00MB')", "setDownloadFileSizeNow('50.00 B')",
        "setDownloadProgress(25)", "setFileDownloadProgress(25)", "setMessageText('Qzz/QZD00001.QZZ')"}},
      {32, Record([](auto& m) { m.bytesTotal = 2048; m.index = 1; m.count = 0; m.transferDone = 0;
                                m.transferTotal = 200; m.name = L"a"; }),
       {"setDownloadSpeed('0.00KB/s')", "setDownloadFileSizeFull('2.00KB')", "setDownloadFileSizeNow('0.00 B')"}},
      {33, Record([](auto& m) { m.index = 3; m.count = 4; }), {"setDownloadProgress(75)", "setFileDownloadProgress(0)"}},
      {34, Record([](auto& m) { m.index = 1; m.count = 0; }), {"setDownloadProgress(100)", "setFileDownloadProgress(0)"}},
      {35, {}, {"setMessageText('Full install')", "setPatchButtonState(1)"}},
      {36, {}, {"setDownloadProgress(0)", "setPatchButtonState(2)"}},
      {37, Record([](auto& m) { m.index = 5; m.count = 10; }), {"setDownloadProgress(10)", "setFileDownloadProgress(0)"}},
      {38, Record([](auto& m) { m.index = 0; m.count = 0; }), {}},
      {45, {}, {"setDownloadSpeed('Apply Files')"}},
      {46, {}, {"setDownloadSpeed('Check Files')"}},
      // 82.3 s for a quarter of the bytes: the other three quarters take 4 minutes 7 seconds.
      {47, Record([now](auto& m) { m.bytesDone = 2500000; m.bytesTotal = 10000000; m.startTick = now - 82333; }),
       {"setPatchTime('4:07')"}},
      {47, Record([now](auto& m) { m.bytesDone = 900; m.bytesTotal = 800; m.startTick = now - 1000; }), {}},
      {47, Record([now](auto& m) { m.bytesDone = 0; m.bytesTotal = 800; m.startTick = now - 1000; }), {}},
      {3, {}, {}}, {9, {}, {}}, {12, {}, {}}, {14, {}, {}}, {16, {}, {}}, {21, {}, {}}, {23, {}, {}},
      {26, {}, {}}, {39, {}, {}}, {42, {}, {}}, {44, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("id " + std::to_string(row.id));
    ProgressWindow w(shell);  // fresh estimate state and speed smoothing
    SetChannelState(row.state);
    Queue().push(0, row.id);
    EXPECT_EQ(w.Tick(), row.calls);
    EXPECT_EQ(Queue().size(0), 0u);
  }
}

TEST(ProgressBridge, FinishedOutsideSilentModeLeavesTheWindowOpen) {
  WindowSandbox shell({.config_lines = kUiTexts});
  DrainChannel(0);
  ProgressWindow w(shell);
  shell.config().setExitCode(5);
  Queue().push(0, ePatcherMessage_Finished);
  w.Tick();
  shell.Pump();
  EXPECT_EQ(shell.config().getExitCode(), 5);
  EXPECT_NE(w.window->GetWindowHandle(), 0u);
  EXPECT_FALSE(shell.telemetry.contains(eTelemetry_UserCancel));
}

TEST(ProgressBridge, FinishedInSilentModeEndsTheLauncherWithExitCodeZero) {
  WindowSandbox shell({.config_lines = kUiTexts});
  DrainChannel(0);
  ProgressWindow w(shell);
  w.window->OnPageReady();  // telemetry runs
  shell.config().setSilentMode(true);
  shell.config().setExitCode(5);
  Queue().push(0, ePatcherMessage_Finished);
  const Strings calls = w.Tick();
  EXPECT_EQ(calls.back(), "setPatchButtonState(0)");
  EXPECT_EQ(shell.config().getExitCode(), 0);
  EXPECT_TRUE(shell.telemetry.contains(eTelemetry_UserCancel));
  EXPECT_FALSE(hasTelemetryQueueForTest());
  shell.Pump();  // the posted close
  EXPECT_EQ(w.window->GetWindowHandle(), 0u);
  EXPECT_TRUE(shell.manager().GetWindows().empty());
}

// The finish shows speed 0 also when five speed samples are held (their mean would show).
TEST(ProgressBridge, TheFinishShowsSpeedZero) {
  WindowSandbox shell({.config_lines = kUiTexts});
  DrainChannel(0);
  ProgressWindow w(shell);
  QZPatcherMessage m;
  m.speed = 2097152.0f;
  for (int i = 0; i < 5; ++i) {
    Queue().push(0, ePatcherMessage_Speed, &m);
    w.Tick();
  }
  Queue().push(0, ePatcherMessage_Finished);
  const Strings calls = w.Tick();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setDownloadSpeed('0.00KB/s')"), 1) << testing::PrintToString(calls);
}

TEST(ProgressBridge, OneMessagePerTickAndNothingOnAnEmptyQueue) {
  WindowSandbox shell({.config_lines = kUiTexts});
  DrainChannel(0);
  ProgressWindow w(shell);
  EXPECT_EQ(w.Tick(), Strings{});
  Queue().push(0, 5);
  Queue().push(0, 30);
  EXPECT_EQ(w.Tick(), Strings{"setFileDownloadProgress(0)"});
  EXPECT_EQ(w.Tick(), (Strings{"setDownloadProgress(0)", "setFileDownloadProgress(0)"}));
  EXPECT_EQ(w.Tick(), Strings{});
  // The window's 10 ms timer runs the handler.
  Queue().push(0, 5);
  shell.fake.AdvanceClock(10);
  EXPECT_EQ(Queue().size(0), 0u);
}

// SIZE moves while a file downloads, as the downloader reports it: its transfer report (32) is
// followed at once by its run figure (47), which leaves the bytes done of the record counting the
// current file already; a file's end (8) gives the bytes of the finished files. The figure never
// exceeds the total, never goes back (a second attempt at a file starts its bytes from 0 again),
// and is sent only when it changes.
TEST(ProgressBridge, SizeMovesWhileAFileDownloads) {
  WindowSandbox shell({.config_lines = kUiTexts});
  DrainChannel(0);
  ProgressWindow w(shell);
  constexpr std::uint64_t kMiB = 1024 * 1024;
  Strings sizes;
  const auto drain = [&] {
    while (Queue().size(0) != 0) {
      for (const std::string& call : w.Tick()) {
        if (call.rfind("setDownloadFileSize", 0) == 0) sizes.push_back(call);
      }
    }
  };
  const auto push = [&](int id, const QZPatcherMessage& m) {
    Queue().push(0, id, &m);
    drain();
  };
  // The flow's record of the two files (3 MiB, then 1 MiB) and the downloader's run figure.
  QZPatcherMessage record = Record([&](auto& m) { m.count = 2; m.bytesTotal = 4 * kMiB; });
  const auto transfer = [&](const wchar_t* name, std::uint64_t done, std::uint64_t size, std::uint64_t finished) {
    const QZPatcherMessage report = Record([&](auto& m) {
      m.name = name;
      m.transferDone = done;
      m.transferTotal = size;
    });
    Queue().push(0, 32, &report);
    const QZPatcherMessage run = Record([&](auto& m) { m.bytesDone = finished + done; m.startTick = 1; });
    Queue().push(0, 47, &run);
    drain();
  };
  const auto file_begins = [&](int index) {
    record.index = index;
    push(5, record);
  };
  const auto file_ends = [&](std::uint64_t bytes_done) {
    record.bytesDone = bytes_done;
    push(8, record);
  };

  push(19, Record([&](auto& m) { m.bytesTotal = 4 * kMiB; }));
  file_begins(1);
  transfer(L"Qzz/a", 1 * kMiB, 3 * kMiB, 0);
  transfer(L"Qzz/a", 1 * kMiB, 3 * kMiB, 0);  // nothing moved: nothing sent
  transfer(L"Qzz/a", 2 * kMiB, 3 * kMiB, 0);
  transfer(L"Qzz/a", 3 * kMiB, 3 * kMiB, 0);
  file_ends(3 * kMiB);
  file_begins(2);
  transfer(L"Qzz/b", kMiB / 2, kMiB, 3 * kMiB);
  transfer(L"Qzz/b", kMiB / 4, kMiB, 3 * kMiB);  // a second attempt at the file: SIZE stays
  transfer(L"Qzz/b", 3 * kMiB / 4, kMiB, 3 * kMiB);
  transfer(L"Qzz/b", 2 * kMiB, kMiB, 3 * kMiB);  // more bytes than announced: never above the total
  file_ends(4 * kMiB);
  EXPECT_EQ(sizes, (Strings{
                       "setDownloadFileSizeFull('4.00MB')", "setDownloadFileSizeNow('0.00 B')",     // 19
                       "setDownloadFileSizeFull('4.00MB')", "setDownloadFileSizeNow('1.00 MB')",    //
                       "setDownloadFileSizeFull('4.00MB')",                                         //
                       "setDownloadFileSizeFull('4.00MB')", "setDownloadFileSizeNow('2.00 MB')",    //
                       "setDownloadFileSizeFull('4.00MB')", "setDownloadFileSizeNow('3.00 MB')",    //
                       "setDownloadFileSizeNow('3.00 MB')",                                         // 8
                       "setDownloadFileSizeFull('4.00MB')", "setDownloadFileSizeNow('3.50 MB')",    //
                       "setDownloadFileSizeFull('4.00MB')",                                         //
                       "setDownloadFileSizeFull('4.00MB')", "setDownloadFileSizeNow('3.75 MB')",    //
                       "setDownloadFileSizeFull('4.00MB')", "setDownloadFileSizeNow('4.00 MB')",    //
                       "setDownloadFileSizeNow('4.00 MB')",                                         // 8
                   }));

  // The next list of files (its own total, without a 19) starts its figure from 0.
  sizes.clear();
  record = Record([&](auto& m) { m.count = 1; m.bytesTotal = 2 * kMiB; });
  file_begins(1);
  transfer(L"bin/game", kMiB, 2 * kMiB, 0);
  EXPECT_EQ(sizes, (Strings{"setDownloadFileSizeFull('2.00MB')", "setDownloadFileSizeNow('1.00 MB')"}));

  // So does a list of the same total.
  sizes.clear();
  file_begins(1);
  transfer(L"bin/tool", kMiB / 2, 2 * kMiB, 0);
  EXPECT_EQ(sizes, (Strings{"setDownloadFileSizeFull('2.00MB')", "setDownloadFileSizeNow('512.00 KB')"}));
}

// The queue drops its oldest ids when the window falls behind, so a run may end before the window
// has shown the end of its last file. A run that succeeded has all that it counted: the finish
// shows SIZE at its total.
TEST(ProgressBridge, TheFinishShowsTheWholeSizeAlsoWhenTheLastFileEndWasDropped) {
  WindowSandbox shell({.config_lines = kUiTexts});
  DrainChannel(0);
  ProgressWindow w(shell);
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const QZPatcherMessage total = Record([&](auto& m) { m.bytesTotal = 8 * kMiB; });
  Queue().push(0, 19, &total);
  w.Tick();
  // The first of two patch files of 4 MiB has arrived (the second file's reports were dropped).
  const QZPatcherMessage report = Record([&](auto& m) {
    m.name = L"patch_temp/102.QZP";
    m.transferDone = 4 * kMiB;
    m.transferTotal = 4 * kMiB;
  });
  Queue().push(0, 32, &report);
  const Strings during = w.Tick();
  EXPECT_NE(std::find(during.begin(), during.end(), "setDownloadFileSizeNow('4.00 MB')"), during.end());
  Queue().push(0, 2);
  const Strings finish = w.Tick();
  ASSERT_FALSE(finish.empty());
  EXPECT_EQ(finish.front(), "setDownloadFileSizeNow('8.00 MB')");
  EXPECT_EQ(finish.back(), "setPatchButtonState(0)");
  DrainChannel(0);
}

TEST(ProgressBridge, SizeTexts) {
  WindowSandbox shell;
  ProgressWindow w(shell);
  struct ByteRow {
    std::uint64_t bytes;
    const wchar_t* text;
  } byte_rows[] = {
      {0, L"0.00 B"},          {512, L"512.00 B"},         {1023, L"1023.00 B"},
      {1024, L"1.00 KB"},      {1536, L"1.50 KB"},         {5ull << 20, L"5.00 MB"},
      {3ull << 30, L"3.00 GB"}, {3ull << 39, L"1.50 TB"},  {(1ull << 20) - 1, L"1024.00 KB"},
  };
  for (const ByteRow& row : byte_rows) EXPECT_EQ(client::RootWindowWin::FormatByteSize(row.bytes), row.text) << row.bytes;
  EXPECT_EQ(w.Calls([](auto& win) { win.SendDownloadFileSizeNow(1536); }), Strings{"setDownloadFileSizeNow('1.50 KB')"});

  struct KbRow {
    float kilobytes;
    const char* call;
  } kb_rows[] = {
      {1000001.0f, "setDownloadFileSizeFull('0.95GB')"},   // the GB step comes above a million KB
      {1000000.0f, "setDownloadFileSizeFull('976.56MB')"},
      {2048.0f, "setDownloadFileSizeFull('2.00MB')"},
      {1024.0f, "setDownloadFileSizeFull('1024.00KB')"},
      {0.5f, "setDownloadFileSizeFull('0.50KB')"},
  };
  for (const KbRow& row : kb_rows) {
    EXPECT_EQ(w.Calls([&](auto& win) { win.SendDownloadFileSizeFull(row.kilobytes); }), Strings{row.call});
  }
}

TEST(ProgressBridge, PercentOfBytes) {
  struct Row {
    std::uint64_t done, total;
    int percent;
  } rows[] = {{0, 100, 0}, {1, 3, 33}, {2, 3, 66}, {100, 100, 100}, {150, 100, 100}, {5, 0, 0},
              {1ull << 40, 1ull << 41, 50}};
  for (const Row& row : rows) {
    EXPECT_EQ(client::RootWindowWin::ComputePercent(row.done, row.total), row.percent) << row.done << "/" << row.total;
  }
}

// The shown speed changes at most every sixth report (the mean of the five before it), and to 0 at
// once; a 0 keeps the samples held so far.
TEST(ProgressBridge, SpeedIsSmoothedOverFiveReports) {
  WindowSandbox shell;
  ProgressWindow w(shell);
  auto speed = [&](double rate) { return w.Calls([&](auto& win) { win.SendDownloadSpeed(rate); }).at(0); };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(speed(2097152), "setDownloadSpeed('0.00KB/s')") << i;
  EXPECT_EQ(speed(7), "setDownloadSpeed('2.00MB/s')");  // the sixth, whatever its value
  EXPECT_EQ(speed(4096), "setDownloadSpeed('2.00MB/s')");
  EXPECT_EQ(speed(4096), "setDownloadSpeed('2.00MB/s')");
  EXPECT_EQ(speed(0), "setDownloadSpeed('0.00KB/s')");  // at once
  for (int i = 0; i < 3; ++i) speed(4096);
  EXPECT_EQ(speed(1), "setDownloadSpeed('4.00KB/s')");  // the two before the 0 still count
  for (int i = 0; i < 5; ++i) speed(1048576);
  EXPECT_EQ(speed(1), "setDownloadSpeed('1024.00KB/s')");  // exactly 1 MiB/s is not above it
  for (int i = 0; i < 5; ++i) speed(1.5 * 1073741824.0);
  EXPECT_EQ(speed(1), "setDownloadSpeed('1.50GB/s')");
  // Rates of 0.001 or less are no samples; the shown value stays.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(speed(0.001), "setDownloadSpeed('1.50GB/s')");
  EXPECT_EQ(speed(0), "setDownloadSpeed('0.00KB/s')");
}

TEST(ProgressBridge, TimeTexts) {
  WindowSandbox shell;
  ProgressWindow w(shell);
  struct Row {
    int minutes, seconds;
    const char* call;
  } rows[] = {{4, 7, "setPatchTime('4:07')"},    {65, 30, "setPatchTime('1:5:30')"}, {0, 0, "setPatchTime('0:00')"},
              {60, 5, "setPatchTime('1:0:05')"}, {59, 59, "setPatchTime('59:59')"}, {0, 10, "setPatchTime('0:10')"}};
  for (const Row& row : rows) {
    EXPECT_EQ(w.Calls([&](auto& win) { win.SendPatchTime(row.minutes, row.seconds); }), Strings{row.call});
  }
}

// The estimate by percent: the step 0..100 (id 1), then the phase's progress; a new estimate reaches
// the page only more than 2.5 s after the last accepted one.
TEST(ProgressBridge, RemainingTimeByPercent) {
  WindowSandbox shell;
  DrainChannel(0);
  ProgressWindow w(shell);
  SetChannelState(Record([](auto& m) { m.percent = 0; m.nextPercent = 100; }));
  Queue().push(0, ePatcherMessage_Status);
  w.Tick();
  auto estimate = [&](double c) { return w.Calls([&](auto& win) { win.UpdateTimeEstimateByPercent(0, 1, c); }); };
  EXPECT_EQ(estimate(0), Strings{});  // no progress: the sample is taken, nothing shown
  shell.clock.advance(2500);
  EXPECT_EQ(estimate(10), Strings{});  // not more than 2.5 s: nothing stored either
  shell.clock.advance(1);
  // 10 % in 2.501 s: 90 % more take 22.5 s.
  EXPECT_EQ(estimate(10), Strings{"setPatchTime('0:23')"});
  EXPECT_EQ(estimate(20), Strings{});
  shell.clock.advance(3000);
  EXPECT_EQ(estimate(20), Strings{"setPatchTime('0:24')"});  // 10 % in 3 s, 80 % to go
  EXPECT_EQ(estimate(5), Strings{});                         // going back restarts the samples
  shell.clock.advance(60000);
  EXPECT_EQ(estimate(55), Strings{"setPatchTime('0:54')"});  // 50 % a minute, 45 % to go
  // Without a step span nothing is estimated.
  SetChannelState(Record([](auto& m) { m.percent = 0; m.nextPercent = 0; }));
  Queue().push(0, ePatcherMessage_Status);
  w.Tick();
  shell.clock.advance(10000);
  EXPECT_EQ(estimate(90), Strings{});
}

TEST(ProgressBridge, RemainingTimeByCount) {
  WindowSandbox shell;
  ProgressWindow w(shell);
  auto estimate = [&](double total, double done) {
    return w.Calls([&](auto& win) { win.UpdateTimeEstimateByCount(total, done); });
  };
  EXPECT_EQ(estimate(0, 3), Strings{"setPatchTime('0:00')"});
  EXPECT_EQ(estimate(10, 0), Strings{});
  shell.clock.advance(2000);
  EXPECT_EQ(estimate(10, 1), Strings{});
  shell.clock.advance(1000);
  EXPECT_EQ(estimate(10, 2), Strings{"setPatchTime('0:12')"});  // 2 packs in 3 s, 8 to go
  shell.clock.advance(120000);
  EXPECT_EQ(estimate(10, 4), Strings{"setPatchTime('6:00')"});  // 2 packs in 2 min, 6 to go
}

TEST(ProgressBridge, APopupNeverTakesAMessage) {
  WindowSandbox shell;
  DrainChannel(0);
  auto popup = client::RootWindowWin::CreateInstance();
  engine::WindowInfo info;
  engine::ClientPtr client;
  engine::BrowserSettings settings;
  popup->InitAsPopup(&shell.manager(), false, false, engine::PopupFeatures(), info, client, settings);
  ASSERT_TRUE(popup->is_popup());
  Queue().push(0, 5);
  popup->OnPatchTimer();
  EXPECT_EQ(Queue().size(0), 1u);
  DrainChannel(0);
}

}  // namespace
