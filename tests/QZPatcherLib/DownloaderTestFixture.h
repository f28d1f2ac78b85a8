// A game folder made current, settings whose PATCH_URL points at a local patch server, and the
// patch log written into the sandbox, for the downloader tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/LocalHttpServer.h"
#include "tools/fixtures/TempDir.h"

namespace dltest {

// Deterministic bytes that differ from position to position.
inline std::string patternBytes(size_t size, unsigned seed = 7) {
  std::string bytes(size, '\0');
  unsigned v = seed;
  for (auto& c : bytes) {
    v = v * 1103515245u + 12345u;
    c = static_cast<char>(v >> 16);
  }
  return bytes;
}

class DownloaderFixture : public testing::Test {
 protected:
  void SetUp() override {
    resetGlobalCurlStateForTest();
    resetTelemetryForTest();
    QZPatcherUtil::_g_patchHalted = 0;
    std::filesystem::create_directories(exeDir);
    std::filesystem::create_directories(gameDir);
    qztest::writeFile(exeDir / "config.ini", configText());
    LauncherConfig::Options options;
    options.executableFolder = exeDir;
    options.currentFolder = gameDir;
    options.prompt = std::make_shared<qztest::ScriptedPrompt>();
    config = std::make_unique<LauncherConfig>(options);
    LauncherConfig::setInstanceForTest(config.get());
    cwd = std::make_unique<qztest::ScopedCurrentDir>(gameDir);
    setLogFilePath(logPath().wstring().c_str());
  }

  // The settings file the test runs with (PATCH_URL points at the local server).
  virtual std::string configText() const {
    return "[CONFIG]\nTITLE=STONEMARROW\nLANGUAGE=EN\nTELEMETRY_SALT=test-salt\nPATCH_URL=" + server.baseUrl() + "/\n";
  }

  void TearDown() override {
    setLogFilePath(nullptr);
    cwd.reset();
    resetTelemetryForTest();
    LauncherConfig::setInstanceForTest(nullptr);
    resetGlobalCurlStateForTest();
  }

  std::filesystem::path logPath() const { return box / "update.log"; }
  std::string log() const {
    std::error_code ec;
    return std::filesystem::exists(logPath(), ec) ? qztest::readFile(logPath()) : std::string();
  }
  std::filesystem::path game(const std::string& name) const { return gameDir / name; }
  bool exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(game(name), ec);
  }

  // Ids of channel 0, oldest first, with the state record as of the last pop.
  std::vector<int> drainChannel0(QZPatcherMessage* last = nullptr) {
    std::vector<int> ids;
    QZPatcherMessage state;
    while (int id = QZPatcherMessageQueue::getInstance().pop(0, &state)) ids.push_back(id);
    if (last) *last = state;
    return ids;
  }

  qztest::TempDir box;
  std::filesystem::path exeDir = box / "bin";
  std::filesystem::path gameDir = box / "game";
  qztest::LocalHttpServer server;
  std::unique_ptr<LauncherConfig> config;
  std::unique_ptr<qztest::ScopedCurrentDir> cwd;
};

}  // namespace dltest
