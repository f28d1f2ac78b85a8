// The default launcher page in an off-screen root window: a recording root window opened with
// "off-screen-rendering-enabled" hosts its browser in an OsrWindowWin, an OpenGL widget inside a
// plain Qt window, on a private X server. The drawn page matches the windowed view of the same page;
// clicks, typing, Caps Lock and drops given to the OpenGL widget reach the page; a select popup is
// drawn where it fits and takes clicks there; a drag the page starts runs as a desktop drag.
// The page's own view is never mapped on the X server: the host is the only top-level window.
// Screenshots go to <build>/test-artifacts/osr-window.png, osr-windowed.png and osr-popup.png, the
// X window tree to osr-window-tree.txt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "QZLauncherCEF/cefclient/browser/browser_window_osr_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_gl_widget.h"
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_native_window_qt.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/LauncherShellOnQt.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/osr_qt/OsrTestSupport.h"
#include "tools/fixtures/XWindowTree.h"

namespace {

using qttest::Evaluate;
using qttest::g_engine;
using qttest::WaitUntil;

constexpr int kWidth = 955;
constexpr int kHeight = 660;

bool Has(const shelltest::CallLog& log, const std::string& call) {
  return std::find(log.begin(), log.end(), call) != log.end();
}

int Colours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 11) {
    for (int x = 0; x < image.width(); x += 13) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

// The keyboard as a test says it is (the machine's own LEDs would decide otherwise).
class ScriptedKeys : public client::KeyStateSource {
 public:
  std::int16_t GetKeyState(int vk) const override { return vk == client::kVkCapital ? caps : 0; }
  std::int16_t caps = 0;
};

class OsrLauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    OSR_REQUIRE_GL();
    host_ = std::make_unique<QWidget>();
    host_->setWindowTitle(QStringLiteral("off-screen root window"));
    host_->resize(kWidth, kHeight);
    host_->show();
    ASSERT_TRUE(WaitUntil([&] { return host_->windowHandle() && host_->windowHandle()->isExposed(); }));
    shell_ = std::make_unique<qttest::LauncherShellOnQt>(std::vector<std::string>{"--off-screen-rendering-enabled"});
    shell_->windows->osr_parent = client::OsrNativeWindowQt::HandleOf(host_.get());
    ASSERT_TRUE(shell_->Start());
    window_ = shell_->OpenWindow(true, {0, 0, kWidth, kHeight});
    ASSERT_TRUE(window_);
    ASSERT_TRUE(WaitUntil([&] { return window_->GetBrowser() != nullptr; }));
    browser_ = window_->GetBrowser();
    view_ = g_engine->GetView(browser_);
    ASSERT_NE(view_, nullptr);
    gl_ = host_->findChild<client::OsrGLWidget*>();
    ASSERT_NE(gl_, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Has(window_->log(), "SendLanguage()"); })) << "the page never got ready";
    ASSERT_TRUE(WaitUntil([&] { return Colours(gl_->grabFramebuffer()) > 20; })) << "the page was never drawn";
  }
  void TearDown() override {
    client::SetKeyStateSource(nullptr);
    // The browsers close, then the root window goes, then the engine (and Qt) with the context.
    if (shell_) shell_->CloseBrowsers();
    host_.reset();
    shell_.reset();
  }

  // The centre of an element of the page, in the widget's coordinates (device = logical here).
  QPoint CentreOf(const QString& selector) {
    const QVariantList box = Evaluate(view_, QString("(function () { var r = document.querySelector('%1')"
                                                     ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                                     " r.top + r.height / 2]; })()")
                                                 .arg(selector))
                                 .toList();
    return box.size() == 2 ? QPoint(box[0].toInt(), box[1].toInt()) : QPoint(-1, -1);
  }
  void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, gl_->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    event.setTimestamp(static_cast<quint64>(clock_.elapsed()) + 10000);
    QCoreApplication::sendEvent(gl_, &event);
  }
  void Click(const QPoint& at) {
    Mouse(QEvent::MouseMove, at, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  void Key(QEvent::Type type, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           quint32 scan_code = 0) {
    QKeyEvent event(type, key, modifiers, scan_code, 0, 0, text);
    QCoreApplication::sendEvent(gl_, &event);
  }
  std::string Js(const QString& code) { return Evaluate(view_, code).toString().toStdString(); }

  QElapsedTimer clock_ = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  std::unique_ptr<QWidget> host_;
  std::unique_ptr<qttest::LauncherShellOnQt> shell_;
  std::shared_ptr<shelltest::RecordingRootWindow> window_;
  engine::BrowserPtr browser_;
  QWebEngineView* view_ = nullptr;
  client::OsrGLWidget* gl_ = nullptr;
};

TEST_F(OsrLauncherWindow, ThePageLooksAsInTheWindowedView) {
  auto windowed = shell_->OpenWindow(false, {0, 0, kWidth, kHeight});
  ASSERT_TRUE(windowed);
  ASSERT_TRUE(WaitUntil([&] { return std::count(window_->log().begin(), window_->log().end(), "SendLanguage()") >= 2; }));
  QWebEngineView* windowed_view = g_engine->GetView(windowed->GetBrowser());
  ASSERT_NE(windowed_view, nullptr);
  // Both settle: the same texts, no transition running.
  WaitUntil([] { return false; }, 1000);
  host_->update();
  WaitUntil([] { return false; }, 200);
  const QImage drawn = gl_->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  const QImage expected = windowed_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  qttest::SaveArtifact(drawn, "osr-window.png");
  qttest::SaveArtifact(expected, "osr-windowed.png");
  ASSERT_EQ(drawn.size(), QSize(kWidth, kHeight));
  ASSERT_EQ(expected.size(), drawn.size());
  // Close by a small tolerance: both are the same renderer, but text edges may round differently.
  int different = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
      const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      if (diff > 24) ++different;
    }
  }
  EXPECT_LT(different, kWidth * kHeight / 100) << different << " pixels differ";
  EXPECT_GT(Colours(drawn), 20);
}

TEST_F(OsrLauncherWindow, OnlyTheHostWindowIsMappedOnTheXServer) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  // A click and a popup make the view do what it does in use.
  Click(CentreOf("#btn-patch"));
  WaitUntil([] { return false; }, 500);
  const std::string tree = qztest::describeWindowTree(display);
  {
    const auto dir = std::filesystem::path(QZ_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "osr-window-tree.txt") << tree;
  }
  const auto mapped = qztest::mappedTopLevelWindows(display);
  ASSERT_EQ(mapped.size(), 1u) << tree;
  EXPECT_EQ(mapped[0].name, "off-screen root window") << tree;
  EXPECT_EQ(mapped[0].width, kWidth);
  // The view still renders and takes input.
  EXPECT_GT(Colours(gl_->grabFramebuffer()), 20);
}

TEST_F(OsrLauncherWindow, AClickOnThePatchButtonReachesPatch) {
  // The window answers as the launcher's does when a run starts: the page shows the state it gets.
  window_->on_call = [&](const std::string& call) {
    if (call == "StartPatch()") client::SendPageCall(browser_, "setPatchButtonState", {2});
  };
  window_->shared_log()->clear();
  const QPoint button = CentreOf("#btn-patch");
  ASSERT_GT(button.x(), 0);
  const QImage before = gl_->grabFramebuffer();
  Click(button);
  ASSERT_TRUE(WaitUntil([&] { return Has(window_->log(), "StartPatch()"); })) << "the click did not reach the page";
  EXPECT_TRUE(WaitUntil([&] { return Evaluate(view_, "LauncherPage.state.buttonState").toInt() == 2; }));
  // The button's new state is drawn.
  EXPECT_TRUE(WaitUntil([&] { return gl_->grabFramebuffer() != before; }));
}

TEST_F(OsrLauncherWindow, TypingReachesAnInputField) {
  Js("var f = document.createElement('input'); f.id = 'typed';"
     "f.style.cssText = 'position:fixed;left:20px;top:90px;width:220px;height:28px;z-index:1000';"
     "document.body.appendChild(f); 1");
  Click(CentreOf("#typed"));
  ASSERT_TRUE(WaitUntil([&] { return Js("document.activeElement.id") == "typed"; }));
  const struct {
    int key;
    const char* text;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_S, "S", Qt::ShiftModifier}, {Qt::Key_T, "t", {}}, {Qt::Key_O, "o", {}},
              {Qt::Key_N, "n", {}},                {Qt::Key_E, "e", {}}, {Qt::Key_Space, " ", {}},
              {Qt::Key_7, "7", {}},                {Qt::Key_Minus, "-", {}}, {Qt::Key_Backspace, "\b", {}}};
  for (const auto& k : keys) {
    Key(QEvent::KeyPress, k.key, QString::fromLatin1(k.text), k.modifiers);
    Key(QEvent::KeyRelease, k.key, QString::fromLatin1(k.text), k.modifiers);
  }
  EXPECT_TRUE(WaitUntil([&] { return Js("document.getElementById('typed').value") == "Stone 7"; }))
      << Js("document.getElementById('typed').value");
}

TEST_F(OsrLauncherWindow, CapsLockReachesThePage) {
  ScriptedKeys keys;
  client::SetKeyStateSource(&keys);
  window_->shared_log()->clear();
  keys.caps = 1;  // the press turns it on
  Key(QEvent::KeyPress, Qt::Key_CapsLock, QString(), Qt::NoModifier, 66);
  ASSERT_TRUE(WaitUntil([&] { return Evaluate(view_, "LauncherPage.state.capsLock").toBool(); }))
      << "the page was not told";
  // The key itself reaches the page, which asks for the state as it does for a real Caps Lock.
  EXPECT_TRUE(WaitUntil([&] { return Has(window_->log(), "SendCapsLockState()"); }));
  Key(QEvent::KeyRelease, Qt::Key_CapsLock, QString(), Qt::NoModifier, 66);
  keys.caps = 0;
  Key(QEvent::KeyPress, Qt::Key_CapsLock, QString(), Qt::NoModifier, 66);
  EXPECT_TRUE(WaitUntil([&] { return !Evaluate(view_, "LauncherPage.state.capsLock").toBool(); }));
  Key(QEvent::KeyRelease, Qt::Key_CapsLock, QString(), Qt::NoModifier, 66);
}

TEST_F(OsrLauncherWindow, ADropReachesThePage) {
  Js("document.addEventListener('dragover', function (e) { e.preventDefault(); });"
     "document.addEventListener('drop', function (e) { e.preventDefault();"
     " window.dropped = e.dataTransfer.getData('text/plain'); }); 1");
  QMimeData mime;
  mime.setText(QStringLiteral("dropped from another program"));
  const QPoint at(400, 300);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(gl_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at + QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(gl_, &move);
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  QDropEvent drop(at + QPoint(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(gl_, &drop);
  EXPECT_TRUE(WaitUntil([&] { return Js("String(window.dropped)") == "dropped from another program"; }))
      << Js("String(window.dropped)");
}

TEST_F(OsrLauncherWindow, ADragThePageStartsIsOfferedToTheDesktop) {
  Js("var a = document.createElement('a'); a.id = 'dragme'; a.href = 'https://www.example.com/guide';"
     "a.textContent = 'Season guide'; a.style.cssText = 'position:fixed;left:30px;top:100px;font-size:30px;"
     "z-index:1000;color:#fff'; document.body.appendChild(a);"
     "window.events = []; document.addEventListener('dragend', function () { events.push('dragend'); }); 1");
  // The desktop's drag loop runs with what the window offers; the test reads it and ends the drag.
  QStringList offered;
  QByteArray moz_url;
  struct Watcher : QObject {
    std::function<void(QObject*)> on_child;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::ChildAdded) on_child(static_cast<QChildEvent*>(event)->child());
      return false;
    }
  } watcher;
  watcher.on_child = [&](QObject* child) {
    QPointer<QObject> candidate = child;
    QTimer::singleShot(0, [&, candidate] {
      auto* drag = qobject_cast<QDrag*>(candidate.data());
      if (!drag || !drag->mimeData()) return;
      offered = drag->mimeData()->formats();
      moz_url = drag->mimeData()->data(QStringLiteral("text/x-moz-url"));
      QDrag::cancel();
    });
  };
  gl_->installEventFilter(&watcher);
  const QPoint start = CentreOf("#dragme");
  Mouse(QEvent::MouseMove, start, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (int step = 1; step <= 15 && offered.isEmpty(); ++step) {
    Mouse(QEvent::MouseMove, start + QPoint(step * 8, step * 3), Qt::LeftButton);
    WaitUntil([] { return false; }, 40);
  }
  ASSERT_TRUE(WaitUntil([&] { return !offered.isEmpty(); })) << "no drag was offered";
  gl_->removeEventFilter(&watcher);
  EXPECT_TRUE(offered.contains(QStringLiteral("text/plain")));
  EXPECT_TRUE(offered.contains(QStringLiteral("text/x-moz-url")));
  const std::vector<unsigned char> bytes(moz_url.begin(), moz_url.end());
  EXPECT_EQ(client::FromUtf16Block(bytes), "https://www.example.com/guide\nSeason guide");
  EXPECT_TRUE(WaitUntil([&] { return Js("events.join()") == "dragend"; }));
}

TEST_F(OsrLauncherWindow, APopupIsDrawnWhereItFitsAndTakesClicksThere) {
  // A select near the bottom: its list would reach past the window and is drawn moved up.
  Js("var s = document.createElement('select'); s.id = 'pick';"
     "s.style.cssText = 'position:fixed;left:300px;top:600px;width:200px;font-size:16px;z-index:1000';"
     "['One', 'Two', 'Three'].forEach(function (t) { var o = document.createElement('option'); o.textContent = t;"
     " s.appendChild(o); }); document.body.appendChild(s); 1");
  Click(CentreOf("#pick"));
  client::BrowserWindowOsrWin* osr_browser_window = dynamic_cast<client::BrowserWindowOsrWin*>(window_->browser_window());
  ASSERT_NE(osr_browser_window, nullptr);
  const client::OsrRenderer& renderer = osr_browser_window->osr_window()->renderer();
  ASSERT_TRUE(WaitUntil([&] { return !renderer.popup_rect().IsEmpty(); })) << "no popup";
  const engine::Rect drawn = renderer.popup_rect();
  EXPECT_LE(drawn.y + drawn.height, kHeight);
  WaitUntil([] { return false; }, 300);
  qttest::SaveArtifact(gl_->grabFramebuffer(), "osr-popup.png");
  // The popup is drawn here only: the X server maps nothing for it.
  EXPECT_EQ(qztest::mappedTopLevelWindows(std::getenv("DISPLAY")).size(), 1u)
      << qztest::describeWindowTree(std::getenv("DISPLAY"));
  // The third option where it is drawn.
  const int option = drawn.height / 3;
  Click(QPoint(drawn.x + 20, drawn.y + 2 * option + option / 2));
  EXPECT_TRUE(WaitUntil([&] { return Js("document.getElementById('pick').value") == "Three"; }))
      << Js("document.getElementById('pick').value") << " popup " << drawn.x << "," << drawn.y << " "
      << drawn.width << "x" << drawn.height << " reported " << renderer.original_popup_rect().y;
  EXPECT_TRUE(WaitUntil([&] { return renderer.popup_rect().IsEmpty(); }));
}

}  // namespace
