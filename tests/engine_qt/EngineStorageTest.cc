// What the real engine keeps and what it asks the machine: cookies set by a page survive a
// restart of the launcher (two runs of a child process in one working folder), the cookie store
// and request-context folders refuse what they cannot keep, the "client" scheme is registered with
// Qt, and the screen scale and keyboard state come from Qt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "QZLauncherCEF/engine/qt/QtKeyState.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

using qttest::g_engine;
using qttest::WaitUntil;

constexpr char kSetCookiesPage[] =
    "<html><body><script>"
    "document.cookie = 'launcher_session=kept42; path=/';"
    "document.cookie = 'launcher_persistent=yes; max-age=86400; path=/';"
    "</script>set</body></html>";
constexpr char kPlainPage[] = "<html><body>read</body></html>";

// Serves one HTML page to every GET on 127.0.0.1 (cookies do not depend on the port).
class PageServer {
 public:
  explicit PageServer(std::string page) : page_(std::move(page)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request_ += socket->readAll();
          if (!request_.contains("\r\n\r\n")) return;
          const bool page = request_.startsWith("GET / ");
          request_.clear();
          const std::string body = page ? page_ : std::string("not found");
          const std::string head = std::string(page ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                   "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
          socket->write((head + body).c_str());
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"; }

 private:
  QTcpServer server_;
  std::string page_;
  QByteArray request_;
};

class LoadClient : public engine::Client {
 public:
  void OnLoadingStateChange(engine::BrowserPtr, bool is_loading, bool, bool) override {
    if (!is_loading) ++loads;
  }
  int loads = 0;
};

// Runs this executable as one launcher start in `folder` ("set" or "get"); its exit code.
int RunProbe(const std::string& phase, const std::filesystem::path& folder) {
  const qztest::ProgramOutput probe =
      qztest::runProgramCaptured({std::filesystem::read_symlink("/proc/self/exe").string()}, folder,
                                 {"QZ_COOKIE_PROBE=" + phase}, 100000);
  if (probe.exitCode != 0) std::cerr << "cookie probe \"" << phase << "\":\n" << probe.out << probe.err;
  return probe.exitCode;
}

TEST(EngineStorage, CookiesSetByThePageSurviveARestart) {
  qztest::TempDir game;
  ASSERT_EQ(RunProbe("set", game.path()), 0);
  // The store lives in the working folder, where the launcher keeps its cookies.
  EXPECT_TRUE(std::filesystem::exists(game / "Cookies"));
  ASSERT_EQ(RunProbe("get", game.path()), 0);
  const std::string seen = qztest::readFile(game / "cookies.txt");
  EXPECT_NE(seen.find("launcher_session=kept42"), std::string::npos) << seen;  // a session cookie too
  EXPECT_NE(seen.find("launcher_persistent=yes"), std::string::npos) << seen;

  // Another folder starts without them.
  qztest::TempDir other;
  ASSERT_EQ(RunProbe("get", other.path()), 0);
  EXPECT_EQ(qztest::readFile(other / "cookies.txt"), "");
}

TEST(EngineStorage, TheCookieStoreRefusesWhatItCannotKeep) {
  engine::CookieManager* cookies = g_engine->GetGlobalCookieManager();
  ASSERT_NE(cookies, nullptr);
  qztest::TempDir dir;
  qztest::writeFile(dir / "file", "x");
  EXPECT_FALSE(cookies->SetStoragePath((dir / "file").string(), true));           // not a folder
  EXPECT_FALSE(cookies->SetStoragePath((dir / "file" / "below").string(), true));  // cannot be made
  EXPECT_TRUE(cookies->SetStoragePath((dir / "store").string(), true));
  EXPECT_EQ(g_engine->global_profile()->persistentStoragePath().toStdString(), (dir / "store").string());
  EXPECT_FALSE(g_engine->global_profile()->isOffTheRecord());

  auto browser = g_engine->CreateBrowser({}, std::make_shared<LoadClient>(), "about:blank", {}, nullptr);
  ASSERT_TRUE(browser);
  EXPECT_FALSE(cookies->SetStoragePath((dir / "later").string(), true)) << "a store in use cannot move";
  browser->CloseBrowser(true);
}

TEST(EngineStorage, RequestContextsWithAFolderKeepTheirOwnStore) {
  qztest::TempDir dir;
  engine::RequestContextSettings settings;
  settings.cache_path = (dir / "ctx").string();
  auto first = g_engine->CreateRequestContext(settings, nullptr);
  auto again = g_engine->CreateRequestContext(settings, nullptr);
  auto global_data = g_engine->CreateRequestContext({}, nullptr);
  auto sharing = g_engine->CreateRequestContextSharing(first, nullptr);
  ASSERT_TRUE(first && again && global_data && sharing);
  settings.cache_path = (dir / "nothing-here").string();
  qztest::writeFile(dir / "nothing-here", "a file");
  EXPECT_EQ(g_engine->CreateRequestContext(settings, nullptr), nullptr);

  auto profile_of = [&](const engine::RequestContextPtr& context) {
    auto browser = g_engine->CreateBrowser({}, std::make_shared<LoadClient>(), "about:blank", {}, context);
    QWebEngineProfile* profile = g_engine->GetView(browser)->page()->profile();
    browser->CloseBrowser(true);
    return profile;
  };
  QWebEngineProfile* own = profile_of(first);
  EXPECT_EQ(own->persistentStoragePath().toStdString(), (dir / "ctx").string());
  EXPECT_FALSE(own->isOffTheRecord());
  EXPECT_EQ(profile_of(again), own);
  EXPECT_EQ(profile_of(sharing), own);
  EXPECT_EQ(profile_of(global_data), g_engine->global_profile());
}

TEST(EngineStorage, TheClientSchemeIsRegisteredWithQt) {
  const QWebEngineUrlScheme scheme = QWebEngineUrlScheme::schemeByName("client");
  EXPECT_EQ(scheme.name().toStdString(), "client");
  EXPECT_EQ(scheme.syntax(), QWebEngineUrlScheme::Syntax::Host);
  EXPECT_FALSE(scheme.flags() & QWebEngineUrlScheme::LocalScheme);
}

TEST(EngineStorage, ScreenScaleAndKeyboardComeFromQt) {
  const float scale = g_engine->GetScreenScaleFactor();
  EXPECT_GT(scale, 0.0f);
  EXPECT_FLOAT_EQ(client::GetDeviceScaleFactor(), scale);

  // Key events the application sees change the key state the shell reads.
  QWidget target;
  QKeyEvent shift_down(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0xFFE1, 0);
  QCoreApplication::sendEvent(&target, &shift_down);
  EXPECT_TRUE(client::IsKeyDown(client::kVkLShift));
  EXPECT_FALSE(client::IsKeyDown(client::kVkRShift));
  QKeyEvent shift_up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50, 0xFFE1, 0);
  QCoreApplication::sendEvent(&target, &shift_up);
  EXPECT_FALSE(client::IsKeyDown(client::kVkLShift));
}

TEST(QtKeyState, LocksFollowTheLedsOrTheLockKeys) {
  qztest::TempDir leds;
  std::filesystem::create_directories(leds / "input3::capslock");
  std::filesystem::create_directories(leds / "input3::numlock");
  std::filesystem::create_directories(leds / "input9::scrolllock");
  qztest::writeFile(leds / "input3::capslock" / "brightness", "1\n");
  qztest::writeFile(leds / "input3::numlock" / "brightness", "0\n");
  const auto read = engine::QtKeyState::ReadLockLeds(leds.path().string());
  EXPECT_TRUE(read.found);
  EXPECT_TRUE(read.caps_lock);
  EXPECT_FALSE(read.num_lock);
  engine::QtKeyState with_leds(leds.path().string());
  EXPECT_EQ(with_leds.GetKeyState(0x14), 1);
  EXPECT_EQ(with_leds.GetKeyState(0x90), 0);

  // Without LEDs: the lock keys' presses, or the X11 state an event carries.
  qztest::TempDir none;
  engine::QtKeyState tracked(none.path().string());
  EXPECT_EQ(tracked.GetKeyState(0x14), 0);
  tracked.OnKeyEvent(true, Qt::Key_CapsLock, 0xFFE5, 0, false, 0);
  tracked.OnKeyEvent(false, Qt::Key_CapsLock, 0xFFE5, 0, false, 0);
  EXPECT_EQ(tracked.GetKeyState(0x14), 1);
  tracked.OnKeyEvent(true, Qt::Key_CapsLock, 0xFFE5, 0, false, 0);
  EXPECT_EQ(tracked.GetKeyState(0x14), 0);
  tracked.OnKeyEvent(true, Qt::Key_A, 'a', 0x02 | 0x10, true, 0);  // X11: Caps Lock and Num Lock on
  EXPECT_EQ(tracked.GetKeyState(0x14), 1);
  EXPECT_EQ(tracked.GetKeyState(0x90), 1);
  tracked.OnKeyEvent(true, Qt::Key_Control, 0xFFE4, 0, true, Qt::ControlModifier);
  EXPECT_EQ(tracked.GetKeyState(0xA3), static_cast<std::int16_t>(0x8000));
  EXPECT_EQ(tracked.GetKeyState(0xA2), 0);
}

}  // namespace

// One launcher start in the current folder, run as a child by CookiesSetByThePageSurviveARestart:
// "set" loads a page that sets two cookies and waits until the store has them; "get" loads a
// plain page and writes what it sees in document.cookie to "cookies.txt". Exit code 0 on success.
int RunCookieProbe(const char* phase) {
  const bool set = std::string(phase) == "set";
  int code = 0;
  {
    engine::QtEngine engine;
    static char arg0[] = "BrowserEngineQtTests";
    static char* argv[] = {arg0, nullptr};
    auto app = std::make_shared<client::ClientAppBrowser>([] { return true; });
    if (!engine.Initialize({1, argv}, {}, app)) return 2;
    int stored = 0;
    QObject::connect(engine.global_profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     [&stored](const QNetworkCookie&) { ++stored; });
    PageServer server(set ? kSetCookiesPage : kPlainPage);
    auto client = std::make_shared<LoadClient>();
    auto browser = engine.CreateBrowser({}, client, server.Url(), {}, nullptr);
    if (!browser || !WaitUntil([&] { return client->loads > 0; })) return 3;
    if (set) {
      if (!WaitUntil([&] { return stored >= 2; })) code = 4;
    } else {
      QString cookies;
      bool done = false;
      engine.GetView(browser)->page()->runJavaScript("document.cookie", [&](const QVariant& v) {
        cookies = v.toString();
        done = true;
      });
      if (!WaitUntil([&] { return done; })) return 5;
      std::ofstream("cookies.txt") << cookies.toStdString();
    }
    browser->CloseBrowser(true);
    WaitUntil([] { return false; }, 100);
  }  // the engine goes away here and its profile writes the store
  return code;
}
