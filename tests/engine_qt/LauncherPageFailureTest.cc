// The launcher's window on the real engine with a launcher page that cannot be loaded: the start-up
// ends at once as the watchdog ends it after 60 seconds: the splash goes without its own warning,
// and "Patcher Error" shows text 79 followed by the engine's error and the page's address (never
// the launch token). The window stays hidden. (The launcher then ends itself; this test program is
// no launcher process, so the window stays for the test to look at.) A page address that answers
// with an HTTP error, and one that is no address, show in a real message box, saved to
// <build>/test-artifacts/launcher-box-page-*.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/qt/qt_prompt.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/Ports.h"
#include "tools/fixtures/RawAnswerServer.h"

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

  // The same in a real message box, as the player sees it: saved as `screenshot`, then answered.
  std::string OpenAndShowTheMessage(const std::string& url, const std::string& screenshot) {
    const auto previous = platform::setPrompt(std::make_shared<client::QtPrompt>());
    std::string text;
    qttest::WhenShown(QStringLiteral("QZPrompt"), [&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle().toStdString();
      EXPECT_TRUE(qttest::SaveArtifact(box->grab().toImage(), screenshot));
      text = box->text().toStdString();
      box->button(QMessageBox::Ok)->click();
    });
    if (Manager()->CreateRootWindow(false, false, engine::Rect{}, url)) {
      window = std::dynamic_pointer_cast<client::RootWindowWin>(Manager()->GetWindows().at(0));
      splash = TopLevelNamed(QStringLiteral("QZSplashLauncher"));
      // Well before the start-up watchdog's 60 seconds.
      WaitUntil([&] { return !text.empty(); }, 30000);
    }
    platform::setPrompt(previous);
    return text;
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

// A page address that answers with an HTTP error: the box says the status and the address in
// plain words, never the engine's error page markup. (Each test runs in a process of its own: the
// start-up fails once per process.)
void ExpectThePlainStatus(LauncherPageFailure& test, const std::string& answer, const std::string& screenshot) {
  qztest::RawAnswerServer server;
  ASSERT_NE(server.port(), 0);
  server.setAnswers({answer});
  const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/index.html";
  const std::string text = test.OpenAndShowTheMessage(address, screenshot);
  ASSERT_FALSE(text.empty()) << "no message";
  EXPECT_EQ(test.caption, "Patcher Error");
  EXPECT_EQ(text, "The launcher could not start.\n\nHTTP status 404: " + address);
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  EXPECT_FALSE(client::RootWindowWin::IsPageReady());
}

TEST_F(LauncherPageFailure, AnHttpErrorWithABodyIsShownAsItsStatusAndTheAddress) {
  ExpectThePlainStatus(*this,
                       "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 146\r\n"
                       "Connection: close\r\n\r\n"
                       "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
                       "<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx</center>\r\n"
                       "</body>\r\n</html>\r\n",
                       "launcher-box-page-404.png");
}

TEST_F(LauncherPageFailure, AnHttpErrorWithoutABodyIsShownAsItsStatusAndTheAddress) {
  ExpectThePlainStatus(*this, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                       "launcher-box-page-404-empty.png");
}

// A page address that is no address at all ends the start-up at once with the value, as a refused
// connection does, instead of a splash that waits for the watchdog.
TEST_F(LauncherPageFailure, AnAddressThatIsNoneIsSaidAtOnceWithItsValue) {
  const std::string text = OpenAndShowTheMessage("not a url", "launcher-box-page-address-not-valid.png");
  ASSERT_FALSE(text.empty()) << "no message before the watchdog";
  EXPECT_EQ(caption, "Patcher Error");
  EXPECT_EQ(text, "The launcher could not start.\n\nThe launcher page's address is not valid: not a url");
  EXPECT_TRUE(!splash || !splash->isVisible()) << "the splash is still there";
  EXPECT_FALSE(client::RootWindowWin::IsPageReady());
}

}  // namespace
