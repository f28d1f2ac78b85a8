// The launcher's window on the real engine: the root window manager makes a RootWindowWin with
// the Qt window kit; the window opens with its splash while the default page loads, stays hidden
// until the page's "Ready", then shows the page and the splash goes; closing it cancels a run,
// stops telemetry and ends the loop after the last window. Screenshots of the splash and of the
// window go to <build>/test-artifacts/launcher-splash.png and launcher-window.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/support/TelemetryRecorder.h"

namespace {

using qttest::TopLevelNamed;
using qttest::WaitUntil;

struct LauncherWindow : qttest::LauncherWindowFixture {
  void SetUp() override {
    UseSettings(L"KR", L"STONEMARROW", "[CONFIG]\nTITLE=X\nTELEMETRY_SALT=test-salt\n");
    ASSERT_NO_FATAL_FAILURE(StartShell());
  }

  qztest::TelemetryRecorder telemetry;
};

// Without the GPU flag file the engine composites in software, and Qt Quick, which shows the
// engine's frames, draws in software too: with OpenGL on a software rasteriser the first frame
// after the hidden window was shown waited for the OpenGL set-up.
TEST(LauncherWindowDrawing, WithoutGpuCompositingQtQuickDrawsInSoftware) {
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ASSERT_NE(flags, nullptr);
  ASSERT_NE(std::string(flags).find("--disable-gpu-compositing"), std::string::npos) << flags;
  // (graphicsApi() keeps naming the default adaptation's OpenGL; the backend says what draws.)
  EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}

TEST_F(LauncherWindow, OpensWithItsSplashShowsThePageOnReadyAndClosesCleanly) {
  while (QZPatcherMessageQueue::getInstance().pop(1) != 0) {
  }
  client::RootWindowManager* manager = Manager();
  ASSERT_TRUE(manager->CreateRootWindow(false, false, engine::Rect{}, ""));
  auto window = std::dynamic_pointer_cast<client::RootWindowWin>(manager->GetWindows().at(0));
  ASSERT_TRUE(window);

  // The splash is up and the window still hidden while the page loads.
  QPointer<QWidget> splash = TopLevelNamed(QStringLiteral("QZSplashLauncher"));
  QPointer<QWidget> root = TopLevelNamed(QStringLiteral("QZLAUNCHER"));
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_FALSE(root->isVisible());
  EXPECT_EQ(splash->size(), QSize(640, 360));
  EXPECT_TRUE(root->windowFlags().testFlag(Qt::FramelessWindowHint));
  // Drawn now: the page may be ready as soon as the loop runs.
  EXPECT_TRUE(qttest::SaveArtifact(splash->grab().toImage(), "launcher-splash.png"));

  // "Ready" from the page shows the window; the splash goes.
  ASSERT_TRUE(WaitUntil([&] { return root->isVisible(); })) << "the page never got ready";
  EXPECT_TRUE(client::RootWindowWin::IsPageReady());
  // It goes once the page has also finished loading.
  EXPECT_TRUE(WaitUntil([&] { return !splash || !splash->isVisible(); }, 10000)) << "the splash is still there";
  EXPECT_TRUE(client::RootWindowWin::IsPageLoaded());
  auto* view = qttest::g_engine->GetView(window->GetBrowser());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), root);
  EXPECT_EQ(view->size(), root->size());
  WaitUntil([] { return false; }, 500);  // let the page paint
  EXPECT_TRUE(qttest::SaveArtifact(root->grab().toImage(), "launcher-window.png"));

  // Close as the page's "Close" does; the loop ends after the last window.
  bool timed_out = false;
  QTimer::singleShot(20000, [&] {
    timed_out = true;
    QCoreApplication::quit();
  });
  window->Close(false);
  window.reset();
  loop->Run();
  EXPECT_FALSE(timed_out) << "the loop did not end after the last window";
  EXPECT_EQ(QZPatcherMessageQueue::getInstance().pop(1), ePatcherMessage_Cancel);
  EXPECT_TRUE(telemetry.contains(eTelemetry_UserCancel));
  EXPECT_FALSE(hasTelemetryQueueForTest());
  EXPECT_TRUE(manager->GetWindows().empty());
}

}  // namespace
