// The off-screen window and its browser window on the recording engine and a recording native
// window: the windowless browser it makes, the screen answers and scale factors, the Caps Lock
// notices, click counting and the buttons that are not passed on, the wheel and mouse-leave rules,
// window messages, drags in both directions, closing, and its thread rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/browser_window_osr_win.h"
#include "QZLauncherCEF/cefclient/browser/client_handler_osr.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "tests/cefclient/FakeOsrNativeWindow.h"
#include "tests/cefclient/RecordingBrowserDelegate.h"
#include "tests/cefclient/ShellSandbox.h"

namespace {

using client::OsrKeyMessage;
using client::OsrMouseMessage;
using shelltest::FakeOsrNativeWindow;

// Key-state answers: the high bit set while a key is held down, the low bit while it is toggled
// on.
constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t kToggled = 1;

// An off-screen browser window on the recording engine, in a recording native window.
struct OsrHarness {
  // Makes the browser window for the launcher page, then runs the pending tasks before reading
  // back the browser, its native window, its host and its render handler, each of which must
  // exist. The host's calls are cleared at the end, so a test sees only the calls it causes.
  void Open(engine::Rect rect = {0, 0, 300, 200}, engine::OsrSettings settings = {}) {
    window = std::make_unique<client::BrowserWindowOsrWin>(&delegate, shelltest::kLauncherPageUrl, settings);
    window->CreateBrowser(FakeOsrNativeWindow::kParent, rect, {}, nullptr);
    shell.fake.RunPendingTasks();
    browser = shell.fake.last_browser();
    ASSERT_TRUE(browser);
    native = natives.last();
    ASSERT_NE(native, nullptr);
    host = browser->osr_host();
    ASSERT_NE(host, nullptr);
    handler = browser->client()->GetRenderHandler();
    ASSERT_NE(handler, nullptr);
    host->ClearCalls();
  }
  // The host calls whose names start with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& call : host->calls()) {
      // A starts-with test: rfind from position 0 can only match at the very start.
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    }
    return out;
  }
  std::vector<std::string> Scripts() const { return browser->main_frame()->script_codes(); }

  shelltest::ShellSandbox shell{{"--off-screen-rendering-enabled"}};
  FakeOsrNativeWindow::Scope natives;
  shelltest::RecordingBrowserDelegate delegate;
  std::unique_ptr<client::BrowserWindowOsrWin> window;
  std::shared_ptr<engine::FakeBrowser> browser;
  FakeOsrNativeWindow* native = nullptr;
  engine::FakeOsrHost* host = nullptr;
  engine::RenderHandler* handler = nullptr;
};

// Every test on this fixture starts with a window open at (0,0,300,200) with default settings.
struct OsrWindow : ::testing::Test, OsrHarness {
  void SetUp() override { Open(); }
};

TEST_F(OsrWindow, MakesAWindowlessBrowserInItsOwnChildWindow) {
  // The native window is made first, with the rectangle that was given.
  EXPECT_EQ(native->calls.front(), "Create(0,0,300,200)");
  EXPECT_TRUE(browser->window_info().windowless);
  // The browser's parent is the native child window, not the outer parent handle passed to
  // CreateBrowser.
  EXPECT_EQ(browser->window_info().parent, FakeOsrNativeWindow::kHandle);
  EXPECT_EQ(browser->main_frame()->GetURL(), shelltest::kLauncherPageUrl);
  EXPECT_TRUE(std::dynamic_pointer_cast<client::ClientHandlerOsr>(browser->client()));
  EXPECT_EQ(window->GetBrowser(), browser);
  EXPECT_EQ(window->GetWindowHandle(), FakeOsrNativeWindow::kHandle);
  EXPECT_EQ(delegate.events.front(), "ready");
  EXPECT_NE(native->drop_target, nullptr);

  // Shown once made; hiding tells the browser and takes the focus away.
  window->Hide();
  window->Show();
  // Hide takes the focus away before it tells the browser it is hidden; Show tells the browser
  // first and gives the focus after.
  EXPECT_EQ(host->calls(), (std::vector<std::string>{"Focus(0)", "WasHidden(1)", "WasHidden(0)", "Focus(1)"}));
  window->SetBounds(1, 2, 640, 480);
  window->SetFocus(true);
  EXPECT_EQ(native->calls.back(), "SetFocus()");
  // SetBounds and then SetFocus reach the native window in the order they were called.
  EXPECT_EQ(native->calls[native->calls.size() - 2], "SetBounds(1,2,640,480)");
}

TEST(OsrWindowDeath, AWindowThatCannotBeMadeStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression: the process must stop on a failed check of hwnd_,
  // because the native window cannot be made under the parent 0x1234.
  EXPECT_DEATH(
      {
        shelltest::ShellSandbox shell;
        FakeOsrNativeWindow::Scope natives;
        shelltest::RecordingBrowserDelegate delegate;
        client::BrowserWindowOsrWin window(&delegate, shelltest::kLauncherPageUrl, {});
        window.CreateBrowser(0x1234, {0, 0, 10, 10}, {}, nullptr);  // no such parent
      },
      "Check failed: hwnd_\\. ");
}

TEST_F(OsrWindow, ScreenAnswersFollowTheScaleFactor) {
  window->SetDeviceScaleFactor(1.5f);
  // A changed factor tells the browser about new screen info first, then about a resize.
  EXPECT_EQ(host->calls(), (std::vector<std::string>{"NotifyScreenInfoChanged()", "WasResized()"}));
  engine::Rect view;
  ASSERT_TRUE(handler->GetViewRect(browser, view));
  // The view is reported in logical pixels: 300 / 1.5 = 200, and 200 / 1.5 = 133.33, cut to 133.
  EXPECT_EQ(view, (engine::Rect{0, 0, 200, 133}));  // 300 x 200 device pixels
  int sx = 0, sy = 0;
  ASSERT_TRUE(handler->GetScreenPoint(browser, 10, 20, sx, sy));
  // Logical (10,20) is (15,30) in device pixels, which is then added to the window's screen
  // origin, here (100,50).
  EXPECT_EQ(sx, 100 + 15);
  EXPECT_EQ(sy, 50 + 30);
  engine::ScreenInfo info;
  ASSERT_TRUE(handler->GetScreenInfo(browser, info));
  EXPECT_FLOAT_EQ(info.device_scale_factor, 1.5f);
  EXPECT_EQ(info.rect, view);
  EXPECT_EQ(info.available_rect, view);
  engine::Rect root;
  // No root screen rectangle is given.
  EXPECT_FALSE(handler->GetRootScreenRect(browser, root));
}

TEST_F(OsrWindow, OnlyScaleFactorsFromOneToFourThatDifferArePassedOn) {
  struct Row {
    float factor;
    bool passed_on;
  } rows[] = {{0.5f, false}, {5.0f, false}, {1.0f, false}, {2.0f, true}, {2.0f, false}, {4.0f, true}, {4.01f, false}};
  // Starting from 1.0, a factor is passed on only if it lies from 1 to 4 and differs from the
  // current one. 1.0 and the repeated 2.0 equal the current factor, while 0.5, 5.0 and 4.01 are
  // out of range.
  float expected = 1.0f;
  for (const Row& row : rows) {
    host->ClearCalls();
    window->SetDeviceScaleFactor(row.factor);
    if (row.passed_on) expected = row.factor;
    EXPECT_FLOAT_EQ(window->GetDeviceScaleFactor(), expected) << row.factor;
    EXPECT_FLOAT_EQ(window->osr_window()->device_scale_factor(), expected) << row.factor;
    // Each factor that is passed on makes exactly the two host calls seen in the test above; a
    // refused one makes none.
    EXPECT_EQ(host->calls().size(), row.passed_on ? 2u : 0u) << row.factor;
  }
}

TEST(OsrWindowCapsLock, EveryKeyMessageWhileCapsLockIsHeldTellsThePage) {
  struct Message {
    OsrKeyMessage::Kind kind;
    int code;
  };
  const OsrKeyMessage::Kind down = OsrKeyMessage::kKeyDown, up = OsrKeyMessage::kKeyUp, chr = OsrKeyMessage::kChar;
  const std::string on = "setCapsLock('true')", off = "setCapsLock('false')";
  struct Row {
    const char* name;
    std::int16_t caps_state;  // the key state's answer for Caps Lock
    std::vector<Message> messages;
    std::vector<std::string> scripts;
  } rows[] = {
      {"its own key-down, toggled on", kToggled, {{down, 0x14}}, {on}},
      {"auto-repeat while held", kToggled, {{down, 0x14}, {down, 0x14}}, {on, on}},
      {"keys typed while held", kToggled, {{down, 0x14}, {down, 'A'}, {chr, 'A'}}, {on, on, on}},
      {"toggled off while held", 0, {{down, 0x14}, {down, 'B'}}, {off, off}},
      {"its key-up sends nothing", kToggled, {{down, 0x14}, {up, 0x14}, {down, 'A'}, {up, 'A'}}, {on}},
      {"keys without Caps Lock held", kToggled, {{down, 'A'}, {chr, 'a'}, {up, 'A'}}, {}},
      {"held as the key state says", static_cast<std::int16_t>(kDown | kToggled), {{down, 'A'}}, {on}},
  };
  // Each row gets a fresh window, so Caps Lock held down in one row does not carry into the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OsrHarness test;
    test.Open();
    test.shell.fake.set_key_state(client::kVkCapital, row.caps_state);
    // The page is told on each key-down or character message sent while Caps Lock counts as held,
    // whether from its own key-down or from the key state, and never on a key-up. Caps Lock's own
    // key-up ends the holding. The script passes true or false according to the toggled bit.
    for (const Message& m : row.messages) test.native->Key(m.kind, m.code);
    EXPECT_EQ(test.Scripts(), row.scripts);
    // Every message reaches the browser, Caps Lock or not.
    EXPECT_EQ(test.Calls("Key(").size(), row.messages.size());
    for (const auto& script : test.browser->main_frame()->scripts()) {
      EXPECT_EQ(script.script_url, shelltest::kLauncherPageUrl);
      EXPECT_EQ(script.start_line, 0);
    }
  }
}

TEST_F(OsrWindow, KeyMessagesBecomeKeyEvents) {
  shell.fake.set_key_state(client::kVkCapital, kToggled);
  // In the message's extra bits, bit 24 marks an extended key and bits 16 to 23 hold the scan
  // code, as in Windows key messages.
  native->Key(OsrKeyMessage::kKeyDown, 0x25, 1u << 24);  // an arrow key (extended)
  native->Key(OsrKeyMessage::kKeyDown, 'A', 30u << 16);
  native->Key(OsrKeyMessage::kChar, 'A', 30u << 16);
  native->Key(OsrKeyMessage::kSysKeyUp, 'A', 30u << 16);
  native->Key(OsrKeyMessage::kSysKeyDown, 0x79, 68u << 16);  // F10
  native->Key(OsrKeyMessage::kSysChar, 'a', 30u << 16);
  const auto& events = host->key_events();
  ASSERT_EQ(events.size(), 6u);
  // The three system messages, and only they, are system keys.
  const std::vector<bool> system = {false, false, false, true, true, true};
  // Only the three system messages come out as system keys, whatever their key code.
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].is_system_key, system[i]) << i;
  EXPECT_EQ(events[4].type, engine::KeyEventType::kRawKeyDown);
  EXPECT_EQ(events[5].type, engine::KeyEventType::kChar);
  EXPECT_EQ(events[0].type, engine::KeyEventType::kRawKeyDown);
  EXPECT_EQ(events[0].windows_key_code, 0x25);
  EXPECT_EQ(events[0].modifiers, engine::kEventFlagCapsLockOn);  // extended: not the keypad's
  // The native key code is the message's extra bits, passed on unchanged.
  EXPECT_EQ(events[1].native_key_code, static_cast<int>(30u << 16));
  EXPECT_EQ(events[2].type, engine::KeyEventType::kChar);
  EXPECT_EQ(events[2].character, u'A');
  // A system key-up becomes an ordinary key-up, marked as a system key.
  EXPECT_EQ(events[3].type, engine::KeyEventType::kKeyUp);
}

// One mouse message of a row; click counting uses its button, its position and its time.
struct MouseStep {
  OsrMouseMessage::Kind kind;
  int button;
  int x, y;
  std::uint32_t flags;
  std::uint32_t time;
};

TEST(OsrWindowClicks, ClickCountsAndTheButtonsThatAreNotPassedOn) {
  const auto down = OsrMouseMessage::kButtonDown, up = OsrMouseMessage::kButtonUp, move = OsrMouseMessage::kMove;
  const std::uint32_t L = client::kMkLButton, M = client::kMkMButton, S = client::kMkShift;
  struct Row {
    const char* name;
    std::vector<MouseStep> steps;
    std::vector<std::string> clicks;  // Click(x,y,modifiers,button,up,count)
  } rows[] = {
      {"three quick clicks at one spot count 1, 2, 3",
       {{down, 0, 10, 10, L, 1000}, {up, 0, 10, 10, 0, 1050}, {down, 0, 11, 10, L, 1100},
        {up, 0, 11, 10, 0, 1150}, {down, 0, 10, 11, L, 1200}, {up, 0, 10, 11, 0, 1250}},
       {"Click(10,10,16,0,0,1)", "Click(10,10,0,0,1,1)", "Click(11,10,16,0,0,2)", "Click(11,10,0,0,1,2)",
        "Click(10,11,16,0,0,3)", "Click(10,11,0,0,1,3)"}},
      {"more than half the double-click width away restarts",
       {{down, 0, 10, 10, L, 1000}, {up, 0, 10, 10, 0, 1050}, {down, 0, 13, 10, L, 1100}},
       {"Click(10,10,16,0,0,1)", "Click(10,10,0,0,1,1)", "Click(13,10,16,0,0,1)"}},
      {"later than the double-click time restarts",
       {{down, 0, 10, 10, L, 1000}, {up, 0, 10, 10, 0, 1050}, {down, 0, 10, 10, L, 1501}},
       {"Click(10,10,16,0,0,1)", "Click(10,10,0,0,1,1)", "Click(10,10,16,0,0,1)"}},
      {"another button restarts",
       {{down, 0, 10, 10, L, 1000}, {up, 0, 10, 10, 0, 1050}, {down, 2, 10, 10, client::kMkRButton, 1100}},
       {"Click(10,10,16,0,0,1)", "Click(10,10,0,0,1,1)", "Click(10,10,64,2,0,1)"}},
      {"a move far away forgets the last click",
       {{down, 0, 10, 10, L, 1000}, {up, 0, 10, 10, 0, 1050}, {move, 0, 50, 50, 0, 1060}, {down, 0, 10, 10, L, 1100}},
       {"Click(10,10,16,0,0,1)", "Click(10,10,0,0,1,1)", "Click(10,10,16,0,0,1)"}},
      {"a middle press is swallowed, its release is not",
       {{down, 1, 10, 10, M, 1000}, {up, 1, 10, 10, 0, 1050}}, {"Click(10,10,0,1,1,0)"}},
      {"a shift-click sends only its release",
       {{down, 0, 10, 10, L | S, 1000}, {up, 0, 10, 10, S, 1050}}, {"Click(10,10,2,0,1,0)"}},
  };
  // Each row gets its own window, so counting starts from nothing. A press counts on from the last
  // one only if it uses the same button, comes close enough in place and time, and no far move
  // comes between; a release repeats its press's count. A swallowed press, middle or Shift with
  // left, sends nothing, and its release goes out with a count of 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OsrHarness test;
    test.Open();
    // The last value, the wheel delta, is 0 for these messages.
    for (const MouseStep& s : row.steps) test.native->Mouse({s.kind, s.button, s.x, s.y, s.flags, s.time, 0});
    EXPECT_EQ(test.Calls("Click("), row.clicks);
  }
}

TEST_F(OsrWindow, PressesTakeTheMouseAndTheFocusAndPointsGoOnInLogicalPixels) {
  // At scale 2, client points are halved and rounded down, so (41,21) becomes (20,10).
  window->SetDeviceScaleFactor(2.0f);
  host->ClearCalls();
  native->Mouse({OsrMouseMessage::kMove, 0, 41, 21, 0, 100, 0});
  native->Mouse({OsrMouseMessage::kButtonDown, 0, 40, 20, client::kMkLButton, 200, 0});
  // A press captures the mouse and focuses the window, and the release lets the capture go.
  EXPECT_TRUE(native->capture);
  EXPECT_EQ(native->calls.back(), "SetFocus()");
  native->Mouse({OsrMouseMessage::kButtonUp, 0, 40, 20, 0, 250, 0});
  EXPECT_FALSE(native->capture);
  EXPECT_EQ(host->calls(), (std::vector<std::string>{"Move(20,10,0,0)", "Click(20,10,16,0,0,1)", "Click(20,10,0,0,1,1)"}));
  // Leave tracking starts with the first move; leaving reports where the cursor is.
  EXPECT_EQ(std::count(native->calls.begin(), native->calls.end(), "TrackMouseLeave()"), 1);
  // Screen (130,58) minus the window's origin (100,50) is client (30,8), which is (15,4) at scale
  // 2; the last value of the move changes from 0 to 1 for the leave.
  native->cursor = {100 + 30, 50 + 8};
  native->Mouse({OsrMouseMessage::kLeave, 0, 0, 0, 0, 300, 0});
  EXPECT_EQ(host->calls().back(), "Move(15,4,0,1)");
  native->Mouse({OsrMouseMessage::kMove, 0, 5, 5, 0, 400, 0});
  // After a leave, the next move starts tracking again.
  EXPECT_EQ(std::count(native->calls.begin(), native->calls.end(), "TrackMouseLeave()"), 2);
}

TEST_F(OsrWindow, TheWheelGoesOnOnlyOverThisWindowAndShiftMakesItSideways) {
  native->window_at_point = false;  // a popup window covers the point
  // Wheel points are screen points: (120,60) minus the origin (100,50) gives (20,10).
  native->Mouse({OsrMouseMessage::kWheel, 0, 120, 60, 0, 100, -120});
  EXPECT_TRUE(Calls("Wheel(").empty());
  native->window_at_point = true;
  native->Mouse({OsrMouseMessage::kWheel, 0, 120, 60, 0, 100, -120});
  shell.fake.set_key_state(client::kVkShift, kDown);
  // Without Shift, the delta -120 is sent as the second of the two values; with Shift held, 240 is
  // sent as the first and the second is 0.
  native->Mouse({OsrMouseMessage::kWheel, 0, 120, 60, client::kMkShift, 100, 240});
  EXPECT_EQ(Calls("Wheel("), (std::vector<std::string>{"Wheel(20,10,0,0,-120)", "Wheel(20,10,2,240,0)"}));
}

TEST_F(OsrWindow, WindowMessagesReachTheBrowser) {
  native->client_rect = {0, 0, 500, 400};
  native->host()->OnNativeSize();
  native->host()->OnNativeFocus(false);
  native->host()->OnNativeCaptureLost();
  native->host()->OnNativeExposed();
  // Each native notice becomes exactly one browser call, in the order the notices came.
  EXPECT_EQ(host->calls(), (std::vector<std::string>{"WasResized()", "Focus(0)", "CaptureLost()", "Invalidate(view)"}));
  engine::Rect view;
  handler->GetViewRect(browser, view);
  // After the size notice, the view follows the new client rectangle.
  EXPECT_EQ(view, (engine::Rect{0, 0, 500, 400}));

  handler->OnCursorChange(browser, engine::CursorType::kHand);
  // Cursor changes from the browser are handed on to the native window.
  EXPECT_EQ(native->cursors, (std::vector<engine::CursorType>{engine::CursorType::kHand}));
  // Without OpenGL a frame cannot be drawn: nothing is scheduled.
  const std::vector<unsigned char> pixels(4 * 4 * 4, 0xFF);
  handler->OnPaint(browser, engine::PaintElementType::kView, {{0, 0, 4, 4}}, pixels.data(), 4, 4);
  // After OnPaint, ScheduleRender must not appear among the native window's calls.
  EXPECT_EQ(std::count(native->calls.begin(), native->calls.end(), "ScheduleRender()"), 0);
  // A popup going away asks for the view again.
  host->ClearCalls();
  handler->OnPopupShow(browser, false);
  EXPECT_EQ(host->calls(), (std::vector<std::string>{"Invalidate(view)"}));
}

TEST_F(OsrWindow, DragsOverTheWindowReachTheBrowserInItsCoordinates) {
  window->SetDeviceScaleFactor(2.0f);
  host->ClearCalls();
  engine::DragData text;
  text.fragment_text = "hello";
  const auto data_object = client::DragDataToDataObject(text);
  handler->UpdateDragCursor(browser, engine::kDragOperationCopy);
  std::uint32_t effect = client::kDropEffectCopy | client::kDropEffectMove;
  // Screen (160,90) minus the origin is (60,40), which is (30,20) at scale 2. Of the copy and move
  // allowed, the effect returned is cut down to copy, the operation last set through
  // UpdateDragCursor.
  ASSERT_EQ(native->drop_target->DragEnter(*data_object, client::kMkLButton, {100 + 60, 50 + 40}, effect), client::kSOk);
  EXPECT_EQ(effect, client::kDropEffectCopy);
  effect = client::kDropEffectCopy;
  native->drop_target->DragOver(0, {100 + 62, 50 + 40}, effect);
  native->drop_target->Drop(*data_object, 0, {100 + 64, 50 + 40}, effect);
  // DragEnter is followed by a DragOver at the same point, and the drop at (164,90) first sends a
  // DragOver to (32,20), then the Drop itself.
  EXPECT_EQ(host->calls(), (std::vector<std::string>{"DragEnter(30,20,16,17)", "DragOver(30,20,16,17)",
                                                     "DragOver(31,20,0,1)", "DragOver(32,20,0,1)", "Drop(32,20,0)"}));
  ASSERT_EQ(host->entered_drag_data().size(), 1u);
  // The browser gets the data object's content as drag data, exactly once, on entering.
  EXPECT_EQ(host->entered_drag_data()[0].fragment_text, "hello");
  native->drop_target->DragLeave();
  EXPECT_EQ(host->calls().back(), "DragLeave()");
}

TEST_F(OsrWindow, ADragThePageStartsRunsTheDragLoopAndReportsItsEnd) {
  engine::DragData link;
  link.link_url = "https://example.com/a";
  link.link_title = "A";
  link.fragment_text = "A";
  link.file_name = "a.txt";
  link.file_contents = {'x'};
  // The recording native window answers the drag loop with a drop and the link effect.
  native->drag_result = client::kDragDropSDrop;
  native->drag_effect = client::kDropEffectLink;
  native->cursor = {100 + 7, 50 + 9};
  // Coming back over the window during the loop, the drag uses the page's own data.
  native->during_drag = [&] {
    std::uint32_t effect = client::kDropEffectCopy;
    native->drop_target->DragEnter(*client::DataObjectWin::Create({}, {}), client::kMkLButton, {110, 60}, effect);
  };
  ASSERT_TRUE(handler->StartDragging(browser, link, engine::kDragOperationCopy | engine::kDragOperationLink, 5, 5));
  // The effects offered are copy and link, matching the operations the page allowed.
  EXPECT_EQ(native->dragged_effects, client::kDropEffectCopy | client::kDropEffectLink);
  ASSERT_FALSE(native->dragged.empty());
  // The data object offered to the desktop starts with plain text.
  EXPECT_EQ(native->dragged[0].type, "text/plain");
  ASSERT_EQ(host->entered_drag_data().size(), 1u);
  EXPECT_EQ(host->entered_drag_data()[0].link_url, "https://example.com/a");
  // The page's own data is entered without its file contents.
  EXPECT_TRUE(host->entered_drag_data()[0].file_contents.empty());
  // The end point is the cursor in client coordinates: (107,59) minus the origin (100,50).
  EXPECT_EQ(Calls("DragSource"), (std::vector<std::string>{"DragSourceEndedAt(7,9,2)", "DragSourceSystemDragEnded()"}));

  // Cancelled: ended with no operation.
  host->ClearCalls();
  native->during_drag = nullptr;
  native->drag_result = client::kDragDropSCancel;
  handler->StartDragging(browser, link, engine::kDragOperationCopy, 5, 5);
  // A cancelled loop ends with operation 0, even though the recorded effect is still link.
  EXPECT_EQ(Calls("DragSourceEndedAt")[0], "DragSourceEndedAt(7,9,0)");
}

// The drag loop is a nested event loop: a close posted meanwhile runs inside it and lets the browser
// window drop its off-screen window. The drag returns into that window's code: the window must stay
// alive until the drag has ended (seen through a weak reference, so that a window nothing holds
// fails here in any build, not only under a sanitizer), and a closed browser is not told where the
// drag ended. The drag comes through the client, as the engine starts it, or straight to the
// window, which keeps itself alive whoever calls it.
void CloseDuringTheDrag(OsrHarness& h, bool through_client) {
  engine::DragData text;
  text.fragment_text = "dragged";
  h.native->drag_result = client::kDragDropSDrop;
  h.native->drag_effect = client::kDropEffectCopy;
  client::OsrWindowWin* const osr = h.window->osr_window();
  // The weak reference watches the window without keeping it alive.
  std::weak_ptr<client::OsrWindowWin> weak = osr->shared_from_this();
  h.native->during_drag = [&] {
    // The close is posted as a UI task and run right here, inside the drag loop.
    engine::Engine::Get()->PostUiTask([b = h.browser] { b->CloseBrowser(true); });
    h.shell.fake.RunPendingTasks();
    EXPECT_EQ(h.window->osr_window(), nullptr) << "the close did not run during the drag";
    EXPECT_FALSE(weak.expired()) << "nothing holds the window while its drag runs: the drag's end reaches freed memory";
  };
  EXPECT_TRUE(through_client ? h.handler->StartDragging(h.browser, text, engine::kDragOperationCopy, 5, 5)
                             : osr->StartDragging(h.browser, text, engine::kDragOperationCopy, 5, 5));
  EXPECT_EQ(h.delegate.events.back(), "gone");
  // After the close, no call starting with DragSource reaches the browser.
  EXPECT_TRUE(h.Calls("DragSource").empty());
  // The drag's own reference was the last one.
  h.shell.fake.RunPendingTasks();
  EXPECT_TRUE(weak.expired());
}

TEST_F(OsrWindow, ACloseThatRunsDuringThePagesDragLeavesNothingToReachAfterIt) { CloseDuringTheDrag(*this, true); }

TEST_F(OsrWindow, ACloseDuringADragStartedOnTheWindowItselfLeavesNothingToReachAfterIt) {
  CloseDuringTheDrag(*this, false);
}

TEST_F(OsrWindow, ClosingTheBrowserTakesTheWindowAndItsDragTargetAway) {
  auto client = std::dynamic_pointer_cast<client::ClientHandlerOsr>(browser->client());
  auto keep = window->osr_window()->shared_from_this();  // keeps the recording window readable
  browser->CloseBrowser(true);
  shell.fake.RunPendingTasks();
  // After the close, the client no longer holds the window as its delegate.
  EXPECT_EQ(client->osr_delegate(), nullptr);
  // The drop target is revoked before the native window is destroyed, and the destroy is its last
  // call.
  EXPECT_NE(std::find(native->calls.begin(), native->calls.end(), "RevokeDragDrop()"), native->calls.end());
  EXPECT_EQ(native->calls.back(), "Destroy()");
  EXPECT_EQ(delegate.events.back(), "gone");
  EXPECT_EQ(window->osr_window(), nullptr);
  // Nothing reaches the window any more.
  EXPECT_EQ(native->drop_target, nullptr);
  // With no window left, the client refuses a new drag.
  EXPECT_FALSE(client->StartDragging(browser, {}, engine::kDragOperationCopy, 0, 0));
}

TEST_F(OsrWindow, CallsFromOtherThreadsRunOnTheUiThread) {
  std::weak_ptr<client::OsrWindowWin> weak = window->osr_window()->shared_from_this();
  std::thread worker([&] {
    // Calls from another thread are not run on that thread; they wait for the UI thread's tasks.
    window->osr_window()->SetBounds(3, 4, 50, 60);
    window->osr_window()->SetFocus();
  });
  worker.join();
  // The worker has finished, yet its calls have not reached the native window.
  EXPECT_NE(native->calls.back(), "SetFocus()");
  shell.fake.RunPendingTasks();
  // Once the tasks run, the calls reach the native window in the order they were made.
  EXPECT_EQ(native->calls[native->calls.size() - 2], "SetBounds(3,4,50,60)");
  EXPECT_EQ(native->calls.back(), "SetFocus()");

  // The last reference let go on another thread: the window goes on the UI thread.
  std::thread::id deleted_on;
  native->on_destroyed = [&] { deleted_on = std::this_thread::get_id(); };
  // The test takes the last reference itself, so it can let it go on another thread after the
  // close.
  std::shared_ptr<client::OsrWindowWin> last = weak.lock();
  browser->CloseBrowser(true);
  shell.fake.RunPendingTasks();
  std::thread releaser([&] { last.reset(); });
  releaser.join();
  // Letting go on another thread does not delete the window there; the deletion waits until the UI
  // thread's tasks run.
  EXPECT_EQ(deleted_on, std::thread::id());
  shell.fake.RunPendingTasks();
  EXPECT_EQ(deleted_on, std::this_thread::get_id());
}

}  // namespace
