// The page tests' executable: one engine (and so one QApplication) for all tests, made like the
// launcher makes it (the browser application, custom schemes, the cookie store in the working
// folder, which is a fresh temporary folder). The cookie store test also runs this executable as
// a child process that plays one launcher start (see EngineStorageTest.cc).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tools/fixtures/TempDir.h"

int RunCookieProbe(const char* phase);  // EngineStorageTest.cc

namespace qttest {

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The tests' option sandboxes point XDG_DOCUMENTS_DIR at folders of their own while the
    // engine's threads read the environment. Replacing a variable's value leaves the environment's
    // array in place; adding a new one reallocates it under a reading thread. So the variable is
    // there before the engine starts, with the value the folder lookup would give without it.
    if (const char* home = std::getenv("HOME"); home && !std::getenv("XDG_DOCUMENTS_DIR")) {
      setenv("XDG_DOCUMENTS_DIR", (std::string(home) + "/Documents").c_str(), 0);
    }
    working_ = std::make_unique<qztest::TempDir>();
    cwd_ = std::make_unique<qztest::ScopedCurrentDir>(working_->path());
    g_engine = new engine::QtEngine();
    g_engine->SetRendererApp(std::make_shared<client::ClientAppRenderer>());
    static char arg0[] = "BrowserEngineQtTests";
    static char* argv[] = {arg0, nullptr};
    engine::EngineSettings settings;
    settings.background_color = 0xFF0D0F14;
    // The launcher's browser application; the GPU policy is fixed so that no option files are read.
    auto app = std::make_shared<client::ClientAppBrowser>([] { return true; });
    ASSERT_TRUE(g_engine->Initialize({1, argv}, settings, app));
  }
  void TearDown() override {
    delete g_engine;
    g_engine = nullptr;
    cwd_.reset();
    working_.reset();
  }

 private:
  std::unique_ptr<qztest::TempDir> working_;
  std::unique_ptr<qztest::ScopedCurrentDir> cwd_;
};

}  // namespace
}  // namespace qttest

int main(int argc, char** argv) {
  if (const char* phase = std::getenv("QZ_COOKIE_PROBE")) return RunCookieProbe(phase);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qttest::QtEnvironment);
  return RUN_ALL_TESTS();
}
