// The off-screen tests' executable: a private X server (Xvfb, Mesa's software OpenGL) for the
// whole run, Qt on its xcb platform, and one engine made like the launcher makes it with
// windowless rendering on, in a fresh temporary working folder. Off-screen windows get the Qt
// OpenGL widget. Tests that need OpenGL call OSR_REQUIRE_GL(): where the machine has no X server
// or no OpenGL they are skipped with the reason, unless QZ_REQUIRE_GL is set (scripts/test.sh sets
// it), which makes them fail instead.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdlib>
#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_native_window_qt.h"
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/osr_qt/OsrTestSupport.h"
#include "tools/fixtures/TempDir.h"
#include "tools/fixtures/XvfbDisplay.h"

namespace osrtest {

namespace {

std::string g_gl_problem = "the test environment did not start";

class OsrEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = std::make_unique<qztest::XvfbDisplay>(1280, 1024);
    if (!xvfb_->ok()) {
      g_gl_problem = "no X server for OpenGL: " + xvfb_->error();
      return;
    }
    setenv("DISPLAY", xvfb_->name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    // Pages get gc(), a full, precise collection: tests can then ask whether a value is still
    // reachable from the page's script world.
    std::string chromium_flags = "--js-flags=--expose-gc";
    if (const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
      chromium_flags = std::string(existing) + " " + chromium_flags;
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", chromium_flags.c_str(), 1);
    working_ = std::make_unique<qztest::TempDir>();
    cwd_ = std::make_unique<qztest::ScopedCurrentDir>(working_->path());
    qttest::g_engine = new engine::QtEngine();
    qttest::g_engine->SetRendererApp(std::make_shared<client::ClientAppRenderer>());
    static char arg0[] = "OsrQtTests";
    static char* argv[] = {arg0, nullptr};
    engine::EngineSettings settings;
    settings.background_color = 0xFF0D0F14;
    settings.windowless_rendering_enabled = true;
    auto app = std::make_shared<client::ClientAppBrowser>([] { return true; });
    ASSERT_TRUE(qttest::g_engine->Initialize({1, argv}, settings, app));
    client::OsrNativeWindowQt::Install();
    g_gl_problem = ProbeGl();
  }
  void TearDown() override {
    client::SetOsrNativeWindowFactory(nullptr);
    delete qttest::g_engine;
    qttest::g_engine = nullptr;
    cwd_.reset();
    working_.reset();
    xvfb_.reset();
  }

 private:
  // Empty when a compatibility OpenGL context can be made current on an offscreen surface.
  static std::string ProbeGl() {
    QOpenGLContext context;
    context.setFormat(CompatibilityFormat());
    if (!context.create()) return "no OpenGL context on the X server";
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return "the OpenGL context cannot be made current";
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::fprintf(stderr, "OpenGL renderer: %s\n", renderer ? renderer : "(unknown)");
    context.doneCurrent();
    return std::string();
  }

  std::unique_ptr<qztest::XvfbDisplay> xvfb_;
  std::unique_ptr<qztest::TempDir> working_;
  std::unique_ptr<qztest::ScopedCurrentDir> cwd_;
};

}  // namespace

QSurfaceFormat CompatibilityFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(16);
  return format;
}

const std::string& GlProblem() { return g_gl_problem; }

}  // namespace osrtest

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);  // nothing lost if the engine takes the process down
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no X server.
  if (!::testing::GTEST_FLAG(list_tests)) ::testing::AddGlobalTestEnvironment(new osrtest::OsrEnvironment);
  return RUN_ALL_TESTS();
}
