// Browser windows on the recording engine, and the growable in-memory write handler.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/growable_write_handler.h"
#include "tests/cefclient/RecordingBrowserDelegate.h"
#include "tests/cefclient/ShellSandbox.h"

namespace {

using client::GrowableWriteHandler;

// With 4096 bytes allocated and 10 used, the 5000-byte write cannot fit, so the buffer grows by
// max(5000, 4096) = 5000 to 9096 bytes.
TEST(GrowableWriteHandler, GrowsByTheLargerOfTheWriteAndTheStep) {
  GrowableWriteHandler handler(4096);
  EXPECT_EQ(handler.GetDataSize(), 4096);
  const std::vector<unsigned char> ten(10, 'a');
  EXPECT_EQ(handler.Write(ten.data(), 1, ten.size()), 10u);
  EXPECT_EQ(handler.GetDataSize(), 4096);  // 10 bytes fit
  EXPECT_EQ(handler.Tell(), 10);
  std::vector<unsigned char> big(5000);
  std::iota(big.begin(), big.end(), 0);
  // The write stores size × count = 100 × 50 = 5000 bytes but returns the item count, 50, not the
  // byte count.
  EXPECT_EQ(handler.Write(big.data(), 100, 50), 50u);
  EXPECT_EQ(handler.GetDataSize(), 4096 + 5000);
  EXPECT_EQ(handler.Tell(), 5010);
  const auto data = handler.GetData();
  // GetData returns the whole allocated buffer, so the copy is checked at offset 10, just after
  // the first write.
  EXPECT_TRUE(std::equal(big.begin(), big.end(), data.begin() + 10));

  // Reaching the end exactly grows by the step.
  GrowableWriteHandler small(8);
  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight bytes fill the 8-byte buffer exactly, so it grows by max(8, 8) to 16.
  EXPECT_EQ(small.Write(eight, 8, 1), 1u);
  EXPECT_EQ(small.GetDataSize(), 16);
}

// Whence 0, 1 and 2 count from the start, the current position and the end, and the end is the
// allocated size (100), not the bytes written.
TEST(GrowableWriteHandler, SeeksStayWithinTheBuffer) {
  GrowableWriteHandler handler(100);
  struct Case {
    std::int64_t offset;
    int whence;
    int result;
    std::int64_t position;
  } cases[] = {
      {0, 2, 0, 100},   // to the end: the allocated size
      {-30, 1, 0, 70},  {10, 1, 0, 80},  {30, 2, 0, 70}, {-30, 2, 0, 70},  // the end counts back by |offset|
      {101, 0, -1, 70}, {-1, 0, -1, 70}, {31, 1, -1, 70}, {101, 2, -1, 70},
      {5, 7, -1, 70},   {0, 0, 0, 0},    {100, 0, 0, 100},
  };
  // Each case starts where the previous one left the position, so the order matters. Every failing
  // case returns -1 and leaves the position at 70: past 100, before 0, 70 + 31 = 101, 101 back
  // from the end, or an unknown whence.
  for (const Case& c : cases) {
    EXPECT_EQ(handler.Seek(c.offset, c.whence), c.result) << c.offset << "/" << c.whence;
    EXPECT_EQ(handler.Tell(), c.position) << c.offset << "/" << c.whence;
  }
  EXPECT_EQ(handler.Flush(), 0);
  EXPECT_FALSE(handler.MayBlock());
}

// Four threads each write 1000 single bytes into a 16-byte start, so the buffer grows many times
// while they run. Only the total and each thread's count are checked, not the order in which bytes
// interleave.
TEST(GrowableWriteHandler, WritersOnSeveralThreadsLoseNothing) {
  GrowableWriteHandler handler(16);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&handler, t] {
      const unsigned char byte = static_cast<unsigned char>('a' + t);
      for (int i = 0; i < 1000; ++i) handler.Write(&byte, 1, 1);
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(handler.Tell(), 4000);
  const auto data = handler.GetData();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(std::count(data.begin(), data.begin() + 4000, 'a' + t), 1000);
  }
}

using shelltest::RecordingBrowserDelegate;

// The shell sandbox's fake engine records the browser the window creates, so the test can compare
// it with what the window reports.
TEST(BrowserWindowStdWin, CreatesItsBrowserAndPassesItsEventsOn) {
  shelltest::ShellSandbox shell;
  RecordingBrowserDelegate delegate;
  client::BrowserWindowStdWin window(&delegate, shelltest::kLauncherPageUrl);
  window.CreateBrowser(0x77, {10, 20, 955, 660}, {}, nullptr);
  auto browser = shell.fake.last_browser();
  ASSERT_TRUE(browser);
  EXPECT_EQ(window.GetBrowser(), browser);
  EXPECT_EQ(browser->window_info().parent, 0x77u);
  EXPECT_EQ(browser->main_frame()->GetURL(), shelltest::kLauncherPageUrl);
  EXPECT_EQ(window.GetWindowHandle(), browser->GetWindowHandle());
  EXPECT_EQ(delegate.events.front(), "ready");

  window.SetBounds(0, 0, 800, 600);
  EXPECT_EQ(browser->GetWindowBounds(), (engine::Rect{0, 0, 800, 600}));
  // On the fake, hiding shows up as zero bounds.
  window.Hide();
  EXPECT_EQ(browser->GetWindowBounds(), (engine::Rect{0, 0, 0, 0}));
  window.SetFocus(true);
  EXPECT_TRUE(browser->focused());
  EXPECT_FLOAT_EQ(window.GetDeviceScaleFactor(), 1.0f);

  // Navigating the browser directly must still reach the delegate as an address event.
  ASSERT_TRUE(browser->Navigate("https://launcher.example.com/page/other.html"));
  EXPECT_NE(std::find(delegate.events.begin(), delegate.events.end(),
                      "address https://launcher.example.com/page/other.html"),
            delegate.events.end());

  // After the close, the window drops its browser, its client handler and its window handle, and
  // the delegate's last event is "gone".
  browser->CloseBrowser(false);
  EXPECT_TRUE(window.IsClosing());
  EXPECT_EQ(delegate.events.back(), "gone");
  EXPECT_EQ(window.GetBrowser(), nullptr);
  EXPECT_EQ(window.client_handler(), nullptr);
  EXPECT_EQ(window.GetWindowHandle(), 0u);
}

TEST(BrowserWindowStdWin, APopupIsMadeWithItsClientAndShownInItsParent) {
  shelltest::ShellSandbox shell;
  RecordingBrowserDelegate delegate;
  client::BrowserWindowStdWin window(&delegate, "");
  engine::WindowInfo info;
  info.bounds = {5, 5, 300, 200};
  engine::ClientPtr client;
  engine::BrowserSettings settings;
  // The popup config hands out the window's own client handler and clears the requested bounds.
  // Creating a browser with that client attaches it to this window.
  window.GetPopupConfig(0x99, info, client, settings);
  EXPECT_EQ(client, window.client_handler());
  EXPECT_TRUE(info.bounds.IsEmpty());
  auto popup = std::dynamic_pointer_cast<engine::FakeBrowser>(
      shell.fake.CreateBrowser(info, client, "https://help.example/", settings, nullptr));
  ASSERT_EQ(window.GetBrowser(), popup);
  // ShowPopup reparents the popup to the given handle, applies the bounds and shows it normally.
  window.ShowPopup(0x1234, 1, 2, 640, 480);
  EXPECT_EQ(popup->window_info().parent, 0x1234u);
  EXPECT_EQ(popup->GetWindowBounds(), (engine::Rect{1, 2, 640, 480}));
  EXPECT_EQ(popup->show_modes().back(), engine::ShowMode::kNormal);
}

}  // namespace
