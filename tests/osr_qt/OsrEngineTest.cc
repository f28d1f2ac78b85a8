// Windowless browsers on the real engine: frames captured from the view that is never shown,
// handed to the render handler as BGRA buffers with the rectangle that changed, at most at the
// browser's frame rate; the host's size, visibility, input and drag calls reaching the page;
// select popups kept off screen and drawn as popup frames; a drag the page starts handed to the
// client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/OsrHost.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/osr_qt/OsrTestSupport.h"
#include "tools/fixtures/TempDir.h"

namespace {

using qttest::Evaluate;
using qttest::g_engine;
using qttest::WaitUntil;

// One OnPaint call kept for later checks. pixels holds width*height*4 bytes copied from the
// engine's buffer, row after row with no padding, which is what At's indexing relies on.
struct Frame {
  engine::PaintElementType type;
  std::vector<engine::Rect> dirty;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  // B, G, R, A of one pixel.
  std::vector<int> At(int x, int y) const {
    // No bounds check, so x must be below width and y below height. For example, At(2, 2) in a
    // 320-wide frame reads bytes 2568 to 2571, because (2*320+2)*4 = 2568.
    const unsigned char* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

// One object serves as both the client and its render handler. Every callback only appends to or
// overwrites the public fields below, and the tests then poll those fields from WaitUntil.
class OsrClient : public engine::Client, public engine::RenderHandler {
 public:
  engine::RenderHandler* GetRenderHandler() override { return this; }
  void OnAfterCreated(engine::BrowserPtr b) override { browser = b; }
  // The host's drag decision comes straight from this flag. When it is true, the refusal test sees
  // the drag cursor go to none and the drop never reaches the page.
  bool OnDragEnter(engine::BrowserPtr, std::uint32_t) override { return refuse_drags; }

  bool GetViewRect(engine::BrowserPtr, engine::Rect& rect) override {
    rect = view;
    return true;
  }
  // The screen is reported as the view rectangle itself at scale 1. Frame pixels therefore map one
  // to one onto view coordinates, and a 320x200 view gives 320x200 frames.
  bool GetScreenInfo(engine::BrowserPtr, engine::ScreenInfo& info) override {
    info.device_scale_factor = 1.0f;
    info.rect = info.available_rect = view;
    return true;
  }
  void OnPopupShow(engine::BrowserPtr, bool show) override { popup_events.push_back(show ? "show" : "hide"); }
  void OnPopupSize(engine::BrowserPtr, const engine::Rect& rect) override { popup_rect = rect; }
  void OnPaint(engine::BrowserPtr, engine::PaintElementType type, const std::vector<engine::Rect>& dirty,
               const void* buffer, int width, int height) override {
    // The dirty list and the pixels are copied here because the test reads both long after the
    // callback has returned. The size assumes 4 bytes per pixel.
    Frame frame{type, dirty, width, height, {}};
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    frame.pixels.assign(bytes, bytes + static_cast<size_t>(width) * height * 4);
    frames.push_back(std::move(frame));
  }
  void OnCursorChange(engine::BrowserPtr, engine::CursorType type) override { cursors.push_back(type); }
  // Records the page's drag data and the operations it allows. The caller gets false.
  bool StartDragging(engine::BrowserPtr, const engine::DragData& data, std::uint32_t operations, int x,
                     int y) override {
    drags.push_back(data);
    drag_operations = operations;
    return false;
  }
  void UpdateDragCursor(engine::BrowserPtr, std::uint32_t operation) override { drag_cursor.push_back(operation); }

  // View frames and popup frames share one list, so counting has to filter by type.
  size_t Count(engine::PaintElementType type) const {
    return std::count_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.type == type; });
  }
  // Searches newest first and returns nullptr when no frame of that type has come yet. Open's
  // waits guard against that case; later tests rely on Open having already produced a view frame.
  const Frame* Last(engine::PaintElementType type) const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (it->type == type) return &*it;
    }
    return nullptr;
  }

  // The rectangle that GetViewRect and GetScreenInfo hand out. A new value takes effect only after
  // host->WasResized(), as the resize test does.
  engine::Rect view{0, 0, 320, 200};
  bool refuse_drags = false;
  engine::BrowserPtr browser;
  std::vector<Frame> frames;
  std::vector<std::string> popup_events;
  engine::Rect popup_rect;
  std::vector<engine::CursorType> cursors;
  std::vector<engine::DragData> drags;
  std::uint32_t drag_operations = 0;
  std::vector<std::uint32_t> drag_cursor;
};

class OsrEngine : public ::testing::Test {
 protected:
  void SetUp() override { OSR_REQUIRE_GL(); }
  void TearDown() override {
    // A predicate that never holds makes WaitUntil run for its whole timeout, here 50 ms. This
    // gives the forced close time to go through before the next test.
    if (client && client->browser) client->browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 50);
  }

  // Opens `body` in a windowless browser and waits for its first frame.
  void Open(const std::string& body, int frame_rate = 30) {
    // The same file in the working directory is rewritten on every Open. The body background
    // rgb(51,102,153) is the marker Open waits for below.
    const std::filesystem::path page = std::filesystem::current_path() / "osr-page.html";
    qztest::writeFile(page, "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
                            "html,body{margin:0;overflow:hidden} body{background:rgb(51,102,153)}</style></head>"
                            "<body>" + body + "</body></html>");
    client = std::make_shared<OsrClient>();
    engine::WindowInfo info;
    info.windowless = true;
    engine::BrowserSettings settings;
    settings.windowless_frame_rate = frame_rate;
    ASSERT_TRUE(g_engine->CreateBrowser(info, client, "file://" + page.string(), settings, nullptr));
    ASSERT_TRUE(client->browser);
    host = client->browser->GetOsrHost();
    ASSERT_NE(host, nullptr);
    view = g_engine->GetView(client->browser);
    ASSERT_NE(view, nullptr);
    // Finishing the load and having one view frame is not enough. An early frame can come before
    // the page's own background is drawn, hence the second wait.
    ASSERT_TRUE(WaitUntil([&] { return !client->browser->IsLoading() && client->Count(engine::PaintElementType::kView) > 0; }));
    // The page has painted itself once its background shows.
    ASSERT_TRUE(WaitUntil([&] {
      const Frame* f = client->Last(engine::PaintElementType::kView);
      // Frames are BGRA, so rgb(51,102,153) reads back as 153, 102, 51, 255.
      return f && f->At(2, 2) == std::vector<int>({153, 102, 51, 255});
    })) << "the page never showed in a frame";
  }

  // The move comes first so the page sees the pointer over the target. Then a press with the left
  // button flag set and a release with no flags, each with click count 1.
  void Click(int x, int y) {
    host->SendMouseMoveEvent({x, y, 0}, false);
    host->SendMouseClickEvent({x, y, engine::kEventFlagLeftMouseButton}, engine::MouseButtonType::kLeft, false, 1);
    host->SendMouseClickEvent({x, y, 0}, engine::MouseButtonType::kLeft, true, 1);
  }

  void Type(char c) {
    engine::KeyEvent down;
    down.type = engine::KeyEventType::kRawKeyDown;
    // The raw key-down carries the uppercase code for a lowercase letter, so 'o' gives 'O'. Other
    // characters such as '7' and '-' keep their own code. The char event carries the character as
    // typed.
    down.windows_key_code = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    host->SendKeyEvent(down);
    engine::KeyEvent character = down;
    character.type = engine::KeyEventType::kChar;
    character.windows_key_code = c;
    character.character = static_cast<char16_t>(c);
    host->SendKeyEvent(character);
    engine::KeyEvent up = down;
    up.type = engine::KeyEventType::kKeyUp;
    host->SendKeyEvent(up);
  }

  // Runs script in the QWebEngineView behind the browser and returns the result as a string.
  // Snippets that end in "; 1" give the script a plain value to return.
  std::string Js(const char* code) { return Evaluate(view, code).toString().toStdString(); }

  // Waits until no frame has come for a while (the page has finished painting).
  bool Settle() {
    // The quiet timer restarts each time the frame count changes. The wait returns true once 300
    // ms pass with no new frame, and false if 5 s pass first, as with a page that keeps animating.
    size_t seen = client->frames.size();
    QElapsedTimer quiet;
    quiet.start();
    return WaitUntil([&] {
      if (client->frames.size() != seen) {
        seen = client->frames.size();
        quiet.restart();
      }
      return quiet.elapsed() > 300;
    }, 5000);
  }

  std::shared_ptr<OsrClient> client;
  engine::OsrHost* host = nullptr;
  QWebEngineView* view = nullptr;
};

// The first frame after Open must cover the whole 320x200 view as one dirty rectangle, since
// nothing was drawn before it.
TEST_F(OsrEngine, FramesAreBgraWithTheRectangleThatChanged) {
  Open("<div id='box' style='position:absolute;left:40px;top:30px;width:20px;height:20px;background:#fff'></div>");
  const Frame first = client->frames.front();
  EXPECT_EQ(first.type, engine::PaintElementType::kView);
  EXPECT_EQ(first.width, 320);
  EXPECT_EQ(first.height, 200);
  ASSERT_EQ(first.dirty.size(), 1u);
  EXPECT_EQ(first.dirty[0], (engine::Rect{0, 0, 320, 200}));
  ASSERT_TRUE(WaitUntil([&] {
    return client->Last(engine::PaintElementType::kView)->At(45, 35) == std::vector<int>({255, 255, 255, 255});
  })) << "the box never showed";

  // A small change gives a small rectangle around it, not the whole frame.
  ASSERT_TRUE(Settle());
  const size_t before = client->frames.size();
  Js("document.getElementById('box').style.background = 'rgb(255,0,0)'; 1");
  ASSERT_TRUE(WaitUntil([&] {
    const Frame* f = client->Last(engine::PaintElementType::kView);
    // Red in BGRA order is 0, 0, 255, 255. Requiring a new frame as well keeps an older frame from
    // passing.
    return client->frames.size() > before && f->At(45, 35) == std::vector<int>({0, 0, 255, 255});
  }));
  const Frame* changed = client->Last(engine::PaintElementType::kView);
  ASSERT_EQ(changed->dirty.size(), 1u);
  const engine::Rect dirty = changed->dirty[0];
  // The box is 20 px square at left 40 and top 30, so it spans 40..59 by 30..49. Both corners must
  // lie inside the dirty rectangle.
  EXPECT_TRUE(dirty.Contains(40, 30) && dirty.Contains(59, 49)) << dirty.x << "," << dirty.y;
  // 320*200/8 is 8000 pixels, one eighth of the frame.
  EXPECT_LT(dirty.width * dirty.height, 320 * 200 / 8);

  // Nothing changed: no frame, unless the host asks for one; then it comes whole.
  ASSERT_TRUE(Settle());
  const size_t settled = client->frames.size();
  // With the page settled, only this request can produce a frame, and it must come as the full
  // view.
  host->Invalidate(engine::PaintElementType::kView);
  ASSERT_TRUE(WaitUntil([&] { return client->frames.size() > settled; }));
  EXPECT_EQ(client->frames.back().dirty[0], (engine::Rect{0, 0, 320, 200}));
}

TEST_F(OsrEngine, ResizeAndVisibilityFollowTheHost) {
  // The page changes its outline on every animation frame, so frames keep coming while it is
  // visible. A gap while hidden then shows that hiding stopped them.
  Open("<script>window.ticks = 0; (function t() { ++window.ticks; document.body.style.outline = "
       "(window.ticks % 2) ? '1px solid red' : 'none'; requestAnimationFrame(t); })();</script>");
  client->view = {0, 0, 200, 100};
  host->WasResized();
  ASSERT_TRUE(WaitUntil([&] { return client->frames.back().width == 200 && client->frames.back().height == 100; }));

  host->WasHidden(true);
  EXPECT_TRUE(WaitUntil([&] { return Js("document.visibilityState") == "hidden"; }));
  const size_t hidden_at = client->frames.size();
  // A fixed 400 ms wait with the animation still running. Any painting while hidden would raise
  // the count.
  WaitUntil([] { return false; }, 400);
  EXPECT_EQ(client->frames.size(), hidden_at) << "frames while hidden";
  host->WasHidden(false);
  EXPECT_TRUE(WaitUntil([&] { return Js("document.visibilityState") == "visible"; }));
  EXPECT_TRUE(WaitUntil([&] { return client->frames.size() > hidden_at; }));
}

TEST_F(OsrEngine, AnimationFramesAreCappedAtTheFrameRate) {
  // The last argument sets the frame rate to 5 while the page asks for a change on every animation
  // frame.
  Open("<div id='box' style='width:50px;height:50px;background:#fff'></div><script>"
       "(function t(n) { document.getElementById('box').style.marginLeft = (n % 200) + 'px';"
       " requestAnimationFrame(function () { t(n + 1); }); })(0);</script>",
       5);
  const size_t start = client->frames.size();
  WaitUntil([] { return false; }, 1200);
  const size_t frames = client->frames.size() - start;
  EXPECT_GE(frames, 2u);
  // 1.2 s at 5 frames a second is about 6 frames. The bounds of 2 and 8 leave room for timing.
  EXPECT_LE(frames, 8u) << "5 frames a second asked for";
}

TEST_F(OsrEngine, MouseKeysAndWheelReachThePage) {
  Open("<button id='b' style='position:absolute;left:10px;top:10px;width:100px;height:30px'"
       " onclick='window.clicks = (window.clicks || 0) + 1'>B</button>"
       "<input id='i' style='position:absolute;left:10px;top:60px;width:150px'>"
       "<div id='list' style='position:absolute;left:0;top:100px;width:300px;height:90px;overflow:auto'>"
       "<div style='height:2000px'></div></div>");
  // 60,25 falls inside the button, which spans 10..110 by 10..40.
  Click(60, 25);
  ASSERT_TRUE(WaitUntil([&] { return Js("String(window.clicks)") == "1"; }));

  // The focus event goes first so the keys typed after the click into the input at 50,70 (top 60)
  // are accepted.
  host->SendFocusEvent(true);
  Click(50, 70);
  ASSERT_TRUE(WaitUntil([&] { return Js("document.activeElement.id") == "i"; }));
  for (char c : std::string("osr-7")) Type(c);
  EXPECT_TRUE(WaitUntil([&] { return Js("document.getElementById('i').value") == "osr-7"; }))
      << Js("document.getElementById('i').value");

  // 100,150 lies inside the list, which spans 100..190 vertically. A y delta of -240 is expected
  // to scroll it down, so scrollTop rises above 0.
  host->SendMouseWheelEvent({100, 150, 0}, 0, -240);
  EXPECT_TRUE(WaitUntil([&] { return Evaluate(view, "document.getElementById('list').scrollTop").toInt() > 0; }));
}

TEST_F(OsrEngine, DropsFromTheHostReachThePageUnlessRefused) {
  // The dragover handler calls preventDefault and sets the copy effect, so the page accepts the
  // drop. The drop handler saves the plain text.
  Open("<div id='zone' style='position:absolute;left:0;top:0;width:320px;height:200px'></div><script>"
       "document.addEventListener('dragover', function (e) { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; });"
       "document.addEventListener('drop', function (e) { e.preventDefault();"
       " window.dropped = e.dataTransfer.getData('text/plain'); });</script>");
  engine::DragData data;
  data.fragment_text = "dropped text";
  host->DragTargetDragEnter(data, {50, 50, 0}, engine::kDragOperationCopy);
  host->DragTargetDragOver({60, 60, 0}, engine::kDragOperationCopy);
  // Checked with no wait, so the cursor update is expected to arrive during the enter and over
  // calls.
  ASSERT_FALSE(client->drag_cursor.empty());
  EXPECT_EQ(client->drag_cursor.back(), engine::kDragOperationCopy);
  host->DragTargetDrop({60, 60, 0});
  EXPECT_TRUE(WaitUntil([&] { return Js("String(window.dropped)") == "dropped text"; }));

  // The client refuses: the page sees nothing and the host hears "none".
  Js("window.dropped = undefined; 1");
  client->refuse_drags = true;
  data.fragment_text = "refused";
  host->DragTargetDragEnter(data, {50, 50, 0}, engine::kDragOperationCopy);
  EXPECT_EQ(client->drag_cursor.back(), engine::kDragOperationNone);
  host->DragTargetDrop({60, 60, 0});
  // A fixed 300 ms wait, so a late drop would have time to show.
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(Js("String(window.dropped)"), "undefined");
}

TEST_F(OsrEngine, DragsThePageStartsGoToTheClient) {
  Open("<a id='l' href='https://example.com/page' style='position:absolute;left:20px;top:20px;font-size:30px;"
       "color:#fff'>Link text</a><script>window.events = [];"
       "document.addEventListener('dragstart', function () { events.push('dragstart'); });"
       "document.addEventListener('dragend', function () { events.push('dragend'); });</script>");
  // Presses on the link text, then moves 8 px right and 4 px down per step, 40 ms apart, until the
  // client reports a drag. At most 12 steps are taken, ending at 136,83.
  host->SendMouseMoveEvent({40, 35, 0}, false);
  host->SendMouseClickEvent({40, 35, engine::kEventFlagLeftMouseButton}, engine::MouseButtonType::kLeft, false, 1);
  for (int step = 1; step <= 12 && client->drags.empty(); ++step) {
    host->SendMouseMoveEvent({40 + step * 8, 35 + step * 4, engine::kEventFlagLeftMouseButton}, false);
    WaitUntil([] { return false; }, 40);
  }
  ASSERT_TRUE(WaitUntil([&] { return !client->drags.empty(); })) << "no drag reached the client";
  const engine::DragData& drag = client->drags.front();
  EXPECT_EQ(drag.link_url, "https://example.com/page");
  EXPECT_NE(drag.fragment_text.find("Link text"), std::string::npos);
  // The allowed operations are a bit mask, and copy must be among them.
  EXPECT_TRUE(client->drag_operations & engine::kDragOperationCopy);
  // The client's drag took over: the page's own drag is over, and the button is up again.
  host->DragSourceEndedAt(100, 60, engine::kDragOperationNone);
  host->DragSourceSystemDragEnded();
  // The page must see its dragend only after the host ends the drag.
  EXPECT_TRUE(WaitUntil([&] { return Js("events.join(',')") == "dragstart,dragend"; })) << Js("events.join(',')");
}

TEST_F(OsrEngine, SelectPopupsStayOffScreenAndArriveAsPopupFrames) {
  Open("<select id='s' style='position:absolute;left:20px;top:20px;width:150px;font-size:16px'>"
       "<option>One</option><option>Two</option><option>Three</option></select>");
  // 60,30 is inside the select, which sits at left 20 with width 150.
  Click(60, 30);
  ASSERT_TRUE(WaitUntil([&] { return !client->popup_events.empty(); })) << "no popup";
  EXPECT_EQ(client->popup_events.front(), "show");
  const engine::Rect popup = client->popup_rect;
  // Loose bounds: the popup should open at or below the select, at least as wide as its box and
  // tall enough for options.
  EXPECT_GE(popup.x, 15);
  EXPECT_GE(popup.y, 30);
  EXPECT_GT(popup.width, 100);
  EXPECT_GT(popup.height, 30);
  ASSERT_TRUE(WaitUntil([&] { return client->Count(engine::PaintElementType::kPopup) > 0; }));
  const Frame* frame = client->Last(engine::PaintElementType::kPopup);
  // Popup frames are drawn at the popup's own size, not the view's.
  EXPECT_EQ(frame->width, popup.width);
  EXPECT_EQ(frame->height, popup.height);
  // Not one window of the process is on the screen.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) {
      EXPECT_TRUE(widget->testAttribute(Qt::WA_DontShowOnScreen)) << widget->metaObject()->className();
    }
  }
  // A click on the third option, in view coordinates, goes to the popup.
  const int option_height = popup.height / 3;
  Click(popup.x + 20, popup.y + option_height * 2 + option_height / 2);
  EXPECT_TRUE(WaitUntil([&] { return Js("document.getElementById('s').value") == "Three"; }))
      << Js("document.getElementById('s').value");
  // Choosing an option closes the popup, and the client hears hide last.
  EXPECT_TRUE(WaitUntil([&] { return client->popup_events.back() == "hide"; }));
}

TEST_F(OsrEngine, CursorChangesAreReported) {
  Open("<a href='#x' style='position:absolute;left:10px;top:10px;font-size:30px;color:#fff'>Link</a>"
       "<input style='position:absolute;left:10px;top:100px;width:200px'>");
  // 30,25 is over the link text, which should give the hand cursor. 60,110 is inside the input,
  // which should give the I-beam.
  host->SendMouseMoveEvent({30, 25, 0}, false);
  EXPECT_TRUE(WaitUntil([&] { return !client->cursors.empty() && client->cursors.back() == engine::CursorType::kHand; }));
  host->SendMouseMoveEvent({60, 110, 0}, false);
  EXPECT_TRUE(WaitUntil([&] { return client->cursors.back() == engine::CursorType::kIBeam; }));
}

}  // namespace
