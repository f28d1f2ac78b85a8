// Base of the patch-flow tests: a fresh sandbox with a game folder made current, the local patch
// server serving a tree built from a GameContentModel, launcher settings whose PATCH_URL points at
// that server (TLS checks off, a telemetry salt, UI texts "UI<n>" for every text number n), a
// scripted prompt, telemetry recorded instead of sent, the patch log written into the sandbox, the
// build's stand-in apply library for patch application, and every message pushed on the patcher
// queue recorded through its push observer.
//
// SetUp and TearDown reset the process-wide state a run leaves behind: both queue channels
// drained, the halt flag and the automatic-repair choice cleared, the HTTP settings and telemetry
// back to their start values, the shared downloader's progress callback removed and its session
// renewed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZPatcherMessage.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/GameContent.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TelemetryRecorder.h"
#include "tools/fixtures/TempDir.h"

namespace qztest {

struct PushedMessage {
  std::uint32_t channel = 0;
  std::int32_t id = 0;
  bool hasData = false;
  QZPatcherMessage data;
};

class FlowTestBase : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Extra lines for section CONFIG of "config.ini" (read in SetUp).
  virtual std::string extraConfig() const { return ""; }

  // Rebuilds the server's tree from the model.
  void buildServer(bool withPatches = false);
  // Writes the game at a version into the game folder.
  void buildGame(int version);
  // The server's patch to `version` made wrongly: its files are those of `version`, but the package
  // metadata it brings is that of `metaVersion`.
  void servePatchWithMetadataOf(int version, int metaVersion);

  std::filesystem::path game(const std::string& name) const { return gameDir / name; }
  bool exists(const std::string& name) const;
  std::string read(const std::string& name) const { return readFile(game(name)); }
  // The patch log so far.
  std::string log() const;
  bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
  // Every file of the model at `version` is in the game folder with the same bytes.
  void expectGameAt(int version) const;
  // The launcher's own version pair in "patcher_version", equal to the server's (no self-update).
  void writeLauncherVersion();

  // Witnesses beside the game folder that no run may touch: a file of known text and a folder kept
  // empty (where planted links point). plantOutsideWitnesses makes them.
  static constexpr const char* kSentinelText = "sentinel beside the game folder";
  std::filesystem::path sentinel() const { return box / "sentinel.txt"; }
  std::filesystem::path outside() const { return box / "outside"; }
  void plantOutsideWitnesses();
  void expectSentinelUnchanged() const;
  // The sentinel unchanged and the outside folder still empty.
  void expectOutsideUntouched() const;
  // A symbolic link at a name in the game folder (its folders made, what was there removed)
  // pointing at target.
  void plantLink(const std::string& name, const std::filesystem::path& target);
  // A FIFO at a name in the game folder (its folders made, what was there removed), its path added
  // to `fifos` (for a FifoHangGuard, which lets a run blocked on it go instead of hanging the suite).
  void plantFifo(const std::string& name);
  std::vector<std::filesystem::path> fifos;

  // Every push since SetUp (or the last clearPushed), in order.
  std::vector<PushedMessage> pushed() const;
  std::vector<int> pushedIds(std::uint32_t channel = 0) const;
  void clearPushed();
  // Whether a status (id 1, channel 0) with exactly this text was pushed.
  bool statusShown(const std::wstring& text) const;
  // Puts the user's cancel (id 16) on channel 1.
  void queueCancel();

  LauncherConfig& config() { return *_config; }
  ScriptedPrompt& prompt() { return *_prompt; }

  TempDir box;
  std::filesystem::path exeDir = box / "exe";
  std::filesystem::path gameDir = box / "game";
  std::filesystem::path serverRoot = box / "server";
  LocalHttpServer server;
  GameContentModel model;
  // Records telemetry from SetUp on (installed after telemetry was reset).
  TelemetryRecorder& telemetry() { return *_telemetry; }

 private:
  static void resetProcessState();

  ScopedScriptedPrompt _prompt;
  std::unique_ptr<LauncherConfig> _config;
  std::unique_ptr<TelemetryRecorder> _telemetry;
  std::unique_ptr<ScopedCurrentDir> _cwd;
  mutable std::mutex _pushedMutex;
  std::vector<PushedMessage> _pushed;
};

}  // namespace qztest
