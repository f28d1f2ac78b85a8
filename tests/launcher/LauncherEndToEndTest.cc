// The launcher executable as a user runs it: installed with `cmake --install` into a folder of the
// test's own and started in a game folder at version 101, on a private X server (Xvfb), against
// Debian's nginx serving the patch server (patch files sent slowly enough to watch the run) and the
// launcher page. The page is a copy of the default page with tests/data/launcher/autopilot.js,
// which presses its buttons as a user would and writes each step to the page's console (the
// launcher's "console.log"). Screenshots go to <build>/test-artifacts/.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DemoGame.h"
#include "tools/fixtures/GameContent.h"
#include "tools/fixtures/NginxServer.h"
#include "tools/fixtures/Ports.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"
#include "tools/fixtures/XWindowTree.h"
#include "tools/fixtures/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr char kLauncherName[] = "StonemarrowPatcher32.qze";
// How long the patch files take to arrive, in all (seconds).
constexpr int kPatchSeconds = 3;

const fs::path kBuild = QZ_BINARY_DIR;
const fs::path kArtifacts = kBuild / "test-artifacts";

// Whether the process still runs (a zombie counts as ended).
bool Running(pid_t pid) { return qztest::demoGameRunning(pid); }

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

class LauncherEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qztest::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    model.options().firstVersion = 100;
    model.options().latestVersion = 104;
    model.options().installVersion = 104;
    model.options().packBodySize = 96 * 1024;
    qztest::writeServerTree(model, server_root, true);
    WritePage();
    nginx = std::make_unique<qztest::NginxServer>(server_root);
    ASSERT_TRUE(nginx->running()) << nginx->error();

    qztest::writeGameFolder(model, game, 101);
    qztest::writeFile(game / "patcher_version", std::to_string(model.options().patcherVersion) + "\n" +
                                                    std::to_string(model.options().launcherVersion));
    qztest::installDemoGame(game);
    std::uintmax_t patch_bytes = 0;
    for (int version = 102; version <= 104; ++version) {
      patch_bytes += fs::file_size(server_root / "patch" / (std::to_string(version) + ".QZP"));
    }
    rate = std::max<std::uintmax_t>(16384, patch_bytes / kPatchSeconds);
    WriteConfig(nginx->baseUrl() + "/launcher-page/index.html");

    ASSERT_EQ(qztest::runProgram({CMAKE_COMMAND, "--install", kBuild.string(), "--prefix", install.string()}), 0)
        << "cmake --install failed";
    ASSERT_TRUE(fs::exists(install / kLauncherName));
    fs::create_directories(home / "Documents");
    fs::create_directories(kArtifacts);
  }

  // The game folder's "config.ini"; without "LAUNCHER_URL" when `launcher_url` is empty.
  void WriteConfig(const std::string& launcher_url) {
    qztest::writeFile(game / "config.ini",
                      "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\n"
                      "PATCH_URL=" + nginx->baseUrl() + "/slow/" + std::to_string(rate) + "/\n" +
                      (launcher_url.empty() ? "" : "LAUNCHER_URL=" + launcher_url + "\n") + "\n" +
                      qztest::readFile(fs::path(QZ_SOURCE_DIR) / "tools" / "ui-texts-en.ini"));
  }

  void TearDown() override {
    for (pid_t pid : started) {
      ::kill(pid, SIGKILL);
      qztest::waitProgram(pid, 5000);
    }
    if (auto run = qztest::waitForDemoGame(game / "bin64", 0)) qztest::stopDemoGame(run->pid);
  }

  // The default page with the autopilot, served beside the patch files.
  void WritePage() {
    const fs::path page = server_root / "launcher-page";
    fs::create_directories(page);
    for (const char* name : {"index.html", "launcher.css", "launcher.js"}) {
      fs::copy_file(fs::path(QZ_PAGE_DIR) / name, page / name);
    }
    fs::copy_file(fs::path(QZ_TEST_DATA_DIR) / "launcher" / "autopilot.js", page / "autopilot.js");
    std::string html = qztest::readFile(page / "index.html");
    const std::string script = "<script src=\"launcher.js\"></script>";
    const size_t at = html.find(script);
    ASSERT_NE(at, std::string::npos);
    html.insert(at + script.size(), "\n<script src=\"autopilot.js\"></script>");
    qztest::writeFile(page / "index.html", html);
  }

  Strings Environment(const Strings& extra = {}) const {
    Strings env = extra;
    for (const std::string& entry :
         {"DISPLAY=" + display.name(), "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
          "XDG_DOCUMENTS_DIR=" + (home / "Documents").string()}) {
      env.push_back(entry);
    }
    return env;
  }

  pid_t StartLauncher(const Strings& args = {}, const Strings& extra_env = {}, const std::string& out = "launcher.out") {
    Strings argv = {(install / kLauncherName).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = qztest::startProgram(argv, game, root / out, Environment(extra_env));
    if (pid > 0) started.push_back(pid);
    return pid;
  }
  int WaitLauncher(pid_t pid, int timeout_ms) {
    const int code = qztest::waitProgram(pid, timeout_ms);
    std::erase(started, pid);
    return code;
  }

  // The first line of the page's console matching `pattern`, waiting up to timeout_ms; empty when
  // none came (or the launcher `pid` ended first).
  std::string WaitConsole(const std::string& pattern, int timeout_ms, pid_t pid) {
    const std::regex expression(pattern);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::ifstream in(game / "console.log");
      for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, expression)) return match.str();
      }
      if (std::chrono::steady_clock::now() >= end || (pid > 0 && !Running(pid))) return std::string();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Saves the screen as an artifact; where something shows (qzscreenshot's box), or nothing.
  std::optional<Box> Screenshot(const std::string& name, const Strings& wait = {}) {
    Strings argv = {(kBuild / "bin" / "qzscreenshot").string(), (kArtifacts / name).string()};
    argv.insert(argv.end(), wait.begin(), wait.end());
    const fs::path out = root / (name + ".txt");
    const pid_t pid = qztest::startProgram(argv, root.path(), out, {"DISPLAY=" + display.name()});
    if (pid <= 0 || qztest::waitProgram(pid, 60000) != 0) return std::nullopt;
    // Qt's own warnings may come first in the output.
    const std::string said = qztest::readFile(out);
    const size_t at = said.find("content ");
    Box box;
    if (at == std::string::npos ||
        std::sscanf(said.c_str() + at, "content %d %d %d %d", &box.x, &box.y, &box.width, &box.height) != 4) {
      return std::nullopt;
    }
    return box;
  }

  int GameVersion() const {
    const std::string meta = qztest::readFile(game / "Qzz" / "qzd00000.meta");
    if (meta.size() < 4) return 0;
    return static_cast<unsigned char>(meta[0]) | static_cast<unsigned char>(meta[1]) << 8 |
           static_cast<unsigned char>(meta[2]) << 16 | static_cast<unsigned char>(meta[3]) << 24;
  }
  void ExpectGameAtTheLatestVersion() {
    EXPECT_EQ(GameVersion(), 104);
    for (const auto& [name, bytes] : model.gameFiles(104)) {
      EXPECT_TRUE(qztest::readFile(game / name) == bytes) << name << " differs from version 104";
    }
  }

  // A program that counts as a launcher: the demo game under the launcher's image name.
  pid_t StartLookAlike(int index) {
    const fs::path folder = root / ("look-alike-" + std::to_string(index));
    fs::create_directories(folder);
    fs::copy_file(qztest::demoGameBuildPath(), folder / kLauncherName);
    const pid_t pid = qztest::startProgram({(folder / kLauncherName).string()}, folder, folder / "out");
    if (pid > 0) started.push_back(pid);
    return pid;
  }

  qztest::TempDir root;
  fs::path server_root = root / "server";
  fs::path game = root / "game";
  fs::path install = root / "launcher";
  fs::path home = root / "home";
  qztest::GameContentModel model;
  std::unique_ptr<qztest::NginxServer> nginx;
  std::uintmax_t rate = 0;  // bytes a second of the patch files
  qztest::XvfbDisplay display{1600, 1000};
  std::vector<pid_t> started;
};

TEST_F(LauncherEndToEnd, SplashPageReadyPatchProgressThenStartRunsTheGame) {
  ASSERT_TRUE(display.ok()) << display.error();
  const pid_t launcher = StartLauncher({"_token=e2e-secret-42"});
  ASSERT_GT(launcher, 0);

  // The splash comes first, on its own; the window shows once the page is ready.
  const auto splash = Screenshot("e2e-splash.png", {"--wait-content", "30000"});
  ASSERT_TRUE(splash) << qztest::readFile(root / "launcher.out");
  EXPECT_NEAR(splash->width, 640, 16);
  EXPECT_NEAR(splash->height, 360, 16);
  ASSERT_TRUE(Screenshot("e2e-ready.png", {"--wait-size", "1450x800", "30000"})) << "the window did not show";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its first frames
  EXPECT_TRUE(Screenshot("e2e-ready.png"));

  // "Patch", the progress on its way, then 100 % and the idle button.
  ASSERT_NE(WaitConsole("autopilot: pressing UPDATE", 30000, launcher), "");
  ASSERT_NE(WaitConsole("autopilot: progress ([1-9]|[1-9][0-9]) button 2", 30000, launcher), "")
      << qztest::readFile(game / "console.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Screenshot("e2e-patching.png"));
  ASSERT_NE(WaitConsole("autopilot: done: PLAY Patch complete", 60000, launcher), "")
      << qztest::readFile(game / "update.log");
  EXPECT_NE(WaitConsole("autopilot: progress 100 button 0", 0, launcher), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Screenshot("e2e-finished.png"));
  ExpectGameAtTheLatestVersion();

  // The engine asked for the page with the launch token and as the game (its user agent); the
  // launcher's logs never show the token.
  const std::string access = qztest::readFile(nginx->accessLogPath());
  EXPECT_NE(access.find("GET /launcher-page/index.html?_token=e2e-secret-42 "), std::string::npos) << access;
  EXPECT_NE(access.find("\"STONEMARROW\"\n"), std::string::npos) << access;
  for (const char* log : {"update.log", "console.log"}) {
    EXPECT_EQ(qztest::readFile(game / log).find("e2e-secret-42"), std::string::npos) << log;
  }

  // "Start": the demo game runs in bin64 with the launcher's arguments; the launcher closes with
  // the settings' exit code.
  qztest::writeFile(server_root / "launcher-page" / "autopilot-start", "");
  const auto run = qztest::waitForDemoGame(game / "bin64", 30000);
  ASSERT_TRUE(run) << qztest::readFile(game / "update.log");
  EXPECT_EQ(run->args, Strings{"bin64/stonemarrow64.exe"});
  EXPECT_EQ(run->cwd, fs::canonical(game / "bin64").string());
  EXPECT_EQ(WaitLauncher(launcher, 30000), 0);
}

// Off-screen rendering: the page is drawn in the launcher's own window, which is the only window
// the X server maps (the view the page renders in is never mapped), and the page works as usual.
// The window tree goes to e2e-osr-window-tree.txt beside the screenshots.
TEST_F(LauncherEndToEnd, OffScreenTheLauncherWindowIsTheOnlyMappedWindowAndThePagePatches) {
  ASSERT_TRUE(display.ok()) << display.error();
  const pid_t launcher = StartLauncher({"--off-screen-rendering-enabled"});
  ASSERT_GT(launcher, 0);
  ASSERT_TRUE(Screenshot("e2e-osr-ready.png", {"--wait-size", "1450x800", "30000"}))
      << "the window did not show: " << qztest::readFile(root / "launcher.out");
  ASSERT_NE(WaitConsole("autopilot: pressing UPDATE", 30000, launcher), "") << qztest::readFile(root / "launcher.out");
  // The page's timers may run slowly in a view that is not on screen: the download's start is
  // logged by any tick while it runs, a progress figure between 1 and 99 only by a tick at that time.
  ASSERT_NE(WaitConsole("autopilot: download [0-9]+ of [^ ]+ button 2", 30000, launcher), "")
      << qztest::readFile(game / "console.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Screenshot("e2e-osr-patching.png"));
  const std::string tree = qztest::describeWindowTree(display.name());
  qztest::writeFile(kArtifacts / "e2e-osr-window-tree.txt", tree);
  const auto mapped = qztest::mappedTopLevelWindows(display.name());
  ASSERT_EQ(mapped.size(), 1u) << tree;
  EXPECT_EQ(mapped[0].width, 1450) << tree;
  EXPECT_EQ(mapped[0].height, 800) << tree;
  ASSERT_NE(WaitConsole("autopilot: done: PLAY Patch complete", 60000, launcher), "")
      << qztest::readFile(game / "update.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Screenshot("e2e-osr-finished.png"));
  EXPECT_EQ(qztest::mappedTopLevelWindows(display.name()).size(), 1u) << qztest::describeWindowTree(display.name());
  ExpectGameAtTheLatestVersion();
}

TEST_F(LauncherEndToEnd, ASecondLauncherDuringTheRunObeysTheGuard) {
  ASSERT_TRUE(display.ok()) << display.error();
  const pid_t first = StartLauncher();
  ASSERT_GT(first, 0);
  ASSERT_NE(WaitConsole("autopilot: progress ([1-9]|[1-9][0-9]) button 2", 60000, first), "")
      << qztest::readFile(root / "launcher.out");

  // With two more processes of the launcher's name the new one is the fourth: it asks (text 88),
  // and without a display to ask on the answer is No, so it gives way and ends nothing.
  const pid_t other1 = StartLookAlike(1);
  const pid_t other2 = StartLookAlike(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const pid_t second = StartLauncher({}, {"QT_QPA_PLATFORM=offscreen"}, "second.out");
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitLauncher(second, 30000), 255);  // -1
  const std::string said = qztest::readFile(root / "second.out");
  EXPECT_NE(said.find("patcher"), std::string::npos) << said;
  EXPECT_NE(said.find("Too many launchers are running."), std::string::npos) << said;  // text 88
  for (pid_t pid : {first, other1, other2}) EXPECT_TRUE(Running(pid)) << "process " << pid << " was ended";

  // The first launcher's run goes on to the end.
  ASSERT_NE(WaitConsole("autopilot: done: PLAY", 60000, first), "") << qztest::readFile(game / "update.log");
  ExpectGameAtTheLatestVersion();
}

TEST_F(LauncherEndToEnd, KilledDuringThePatchAndStartedAgainEndsAtTheLatestVersion) {
  ASSERT_TRUE(display.ok()) << display.error();
  const pid_t first = StartLauncher();
  ASSERT_GT(first, 0);
  ASSERT_NE(WaitConsole("autopilot: progress ([1-9]|[1-9][0-9]) button 2", 60000, first), "")
      << qztest::readFile(root / "launcher.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(kPatchSeconds * 1000 / 3));
  ::kill(first, SIGKILL);
  EXPECT_EQ(WaitLauncher(first, 10000), 128);
  EXPECT_LT(GameVersion(), 104) << "the run had ended before the kill";

  fs::remove(game / "console.log");
  const pid_t again = StartLauncher({}, {}, "again.out");
  ASSERT_GT(again, 0);
  ASSERT_NE(WaitConsole("autopilot: done: PLAY", 60000, again), "") << qztest::readFile(game / "update.log");
  ExpectGameAtTheLatestVersion();
}

// A patch file missing on the server (nginx answers 404): the window shows the failure's text with
// the engine's cause under it and a usable button; once the server is mended, that button runs
// "Patch" again and the folder ends at the latest version. Screenshots: e2e-patch-failed.png and
// e2e-patch-retried.png.
TEST_F(LauncherEndToEnd, AFailedPatchShowsItsCauseAndPatchAgainReachesTheLatestVersion) {
  ASSERT_TRUE(display.ok()) << display.error();
  const fs::path patch = server_root / "patch" / "103.QZP";
  const fs::path away = root / "103.QZP.away";
  fs::rename(patch, away);
  const pid_t launcher = StartLauncher();
  ASSERT_GT(launcher, 0);

  const std::string failed = WaitConsole("autopilot: failed: .*", 60000, launcher);
  ASSERT_NE(failed, "") << qztest::readFile(game / "console.log") << qztest::readFile(root / "launcher.out");
  EXPECT_NE(failed.find("failed: RETRY Cannot download an update | " + nginx->baseUrl() + "/slow/"), std::string::npos)
      << failed;
  EXPECT_NE(failed.find("/patch/103.QZP: HTTP status 404"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("(disabled)"), std::string::npos) << "the button is not usable: " << failed;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Screenshot("e2e-patch-failed.png"));
  EXPECT_LT(GameVersion(), 104);
  ASSERT_TRUE(Running(launcher));

  fs::rename(away, patch);
  qztest::writeFile(server_root / "launcher-page" / "autopilot-retry", "");
  ASSERT_NE(WaitConsole("autopilot: done: PLAY Patch complete", 60000, launcher), "")
      << qztest::readFile(game / "console.log") << qztest::readFile(game / "update.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Screenshot("e2e-patch-retried.png"));
  ExpectGameAtTheLatestVersion();
}

TEST_F(LauncherEndToEnd, AnEngineThatCannotStartSaysWhyAndExitsNonZero) {
  const fs::path no_resources = root / "no-resources";
  fs::create_directories(no_resources);
  const std::string cannot_start = std::string(kLauncherName) + ": the browser engine cannot start";
  struct Case {
    Strings args;
    Strings env;
    std::vector<std::string> said;
  } cases[] = {
      {{}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, {cannot_start, "there is no display"}},
      {{}, {"QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_RESOURCES_PATH=" + no_resources.string()},
       {cannot_start, "Qt WebEngine resources"}},
      {{"--multi-threaded-message-loop"}, {"QT_QPA_PLATFORM=offscreen"},
       {std::string(kLauncherName) + ": the browser engine did not start", "multi-threaded message loop"}},
  };
  for (const Case& c : cases) {
    const pid_t pid = StartLauncher(c.args, c.env, "no-engine.out");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitLauncher(pid, 30000), 2) << c.said.back();
    const std::string said = qztest::readFile(root / "no-engine.out");
    for (const std::string& text : c.said) EXPECT_NE(said.find(text), std::string::npos) << said;
    fs::remove(root / "no-engine.out");
  }
}

TEST_F(LauncherEndToEnd, WithoutALauncherUrlTheWindowShowsTheInstalledPage) {
  ASSERT_TRUE(display.ok()) << display.error();
  WriteConfig("");
  const pid_t launcher = StartLauncher();
  ASSERT_GT(launcher, 0);
  // The installed default page answers "Ready": the window shows.
  ASSERT_TRUE(Screenshot("e2e-default-page.png", {"--wait-size", "1450x800", "30000"}))
      << "the window did not show\n" << qztest::readFile(game / "update.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its first frames
  EXPECT_TRUE(Screenshot("e2e-default-page.png"));
  const std::string page = "file://" + fs::canonical(install).string() + "/page/index.html";
  EXPECT_NE(qztest::readFile(game / "update.log").find("createWebLauncher: " + page), std::string::npos)
      << qztest::readFile(game / "update.log");
  EXPECT_TRUE(Running(launcher));
}

// A page that cannot be loaded (nothing listens at its address) ends the start-up at once as the
// watchdog does after 60 seconds: the splash goes, the message names the engine's error and the
// address, and once it is answered the launcher ends with exit code 9.
TEST_F(LauncherEndToEnd, APageThatCannotLoadEndsTheSplashAtOnceWithTheReason) {
  ASSERT_TRUE(display.ok()) << display.error();
  const std::string address =
      "http://127.0.0.1:" + std::to_string(qztest::unusedLoopbackPort()) + "/launcher-page/index.html";
  WriteConfig(address);

  // On a display: the message box, alone on the screen, well before the watchdog's 60 seconds.
  const auto start = std::chrono::steady_clock::now();
  const pid_t shown = StartLauncher();
  ASSERT_GT(shown, 0);
  bool logged = false;
  while (!logged && std::chrono::steady_clock::now() - start < std::chrono::seconds(30) && Running(shown)) {
    logged = qztest::readFile(game / "update.log").find("the launcher page could not be loaded") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(logged) << qztest::readFile(game / "update.log") << qztest::readFile(root / "launcher.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the box paints
  const auto box = Screenshot("e2e-page-load-failed.png", {"--wait-content", "10000"});
  ASSERT_TRUE(box) << "nothing on the screen";
  EXPECT_LT(box->height, 344) << "the splash (640 x 360) is still there";
  EXPECT_TRUE(Running(shown)) << "the launcher ended before the message was answered";
  ::kill(shown, SIGKILL);
  WaitLauncher(shown, 10000);

  // Without a display to ask on, the message gets its answer at once: exit code 9.
  fs::remove(game / "update.log");
  const pid_t answered = StartLauncher({}, {"QT_QPA_PLATFORM=offscreen"}, "answered.out");
  ASSERT_GT(answered, 0);
  EXPECT_EQ(WaitLauncher(answered, 30000), 9);
  const std::string said = qztest::readFile(root / "answered.out");
  EXPECT_NE(said.find("[Patcher Error]"), std::string::npos) << said;
  EXPECT_NE(said.find(address), std::string::npos) << said;
  EXPECT_NE(said.find("ERR_CONNECTION_REFUSED"), std::string::npos) << said;
}

}  // namespace
