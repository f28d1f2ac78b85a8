// The launcher's window on the real engine with a launcher page that cannot be loaded: the start-up
// ends at once as the watchdog ends it after 60 seconds: the splash goes without its own warning,
// and "Patcher Error" shows text 79 followed by the engine's error and the page's address (never
// the launch token). The window stays hidden. (The launcher then ends itself; this test program is
// no launcher process, so the window stays for the test to look at.)
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <string>

#include "Platform/TextCodec.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/Ports.h"

namespace {

using qttest::TopLevelNamed;
using qttest::WaitUntil;

struct LauncherPageFailure : qttest::LauncherWindowFixture {
  void SetUp() override {
    UseSettings(L"KR", L"STONEMARROW",
                "[CONFIG]\nTITLE=X\nLANGUAGE=EN\nTELEMETRY_SALT=test-salt\n[EN]\n79=The launcher could not start.\n");
    ASSERT_NO_FATAL_FAILURE(StartShell());
  }

  // Opens the window on `url` and waits for the start-up's message; its text, empty when none came.
  std::string OpenAndWaitForTheMessage(const std::string& url) {
    if (!Manager()->CreateRootWindow(false, false, engine::Rect{}, url)) return std::string();
    window = std::dynamic_pointer_cast<client::RootWindowWin>(Manager()->GetWindows().at(0));
    splash = TopLevelNamed(QStringLiteral("QZSplashLauncher"));
    if (!WaitUntil([&] { return !prompt->requests().empty(); }, 30000)) return std::string();
    const platform::PromptRequest request = prompt->requests().front();
    caption = platform::wideToUtf8(request.caption);
    return platform::wideToUtf8(request.text);
  }

  qztest::ScopedScriptedPrompt prompt;
  QPointer<QWidget> splash;
  std::string caption;
};

TEST_F(LauncherPageFailure, AnAddressNobodyAnswersEndsTheStartUpAtOnceWithTheReason) {
  const std::string address = "http://127.0.0.1:" + std::to_string(qztest::unusedLoopbackPort()) + "/index.html";
  const std::string text = OpenAndWaitForTheMessage(address + "?_token=s3cret-t0ken");
  ASSERT_FALSE(text.empty()) << "no message";
  EXPECT_EQ(caption, "Patcher Error");
  EXPECT_EQ(text.rfind("The launcher could not start.\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("ERR_CONNECTION_REFUSED"), std::string::npos) << text;
  EXPECT_NE(text.find(address), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret-t0ken"), std::string::npos) << text;
  EXPECT_TRUE(!splash || !splash->isVisible()) << "the splash is still there";
  EXPECT_FALSE(window->splash_waiting());
  EXPECT_FALSE(client::RootWindowWin::IsPageReady());
  // One message only: neither the splash's warning nor the watchdog's follows.
  WaitUntil([] { return false; }, 500);
  EXPECT_EQ(prompt->requests().size(), 1u);
}

TEST_F(LauncherPageFailure, AMissingPageFileNamesTheFile) {
  const std::string address = "file://" + (sandbox->box.cwd / "no-page" / "index.html").string();
  const std::string text = OpenAndWaitForTheMessage(address);
  ASSERT_FALSE(text.empty()) << "no message";
  EXPECT_NE(text.find("ERR_FILE_NOT_FOUND"), std::string::npos) << text;
  EXPECT_NE(text.find(address), std::string::npos) << text;
}

}  // namespace
