// Fuzz helpers for targets that need the launcher's settings: a prompt that answers by itself, a
// fixed machine, and settings read from a scratch folder of this process, installed as the
// process-wide settings and game options (HOME and the XDG folders point into the scratch folder;
// the game folder is the current folder, the fuzz run's own work folder).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/MachineEnvironment.h"
#include "Platform/Prompt.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "tools/fixtures/TempDir.h"

namespace qzfuzz {

class SilentPrompt : public platform::Prompt {
 public:
  platform::PromptAnswer show(const platform::PromptRequest& request) override { return request.defaultAnswer; }
};

// A machine with one adapter and one screen, asked without touching the system.
class FixedMachine : public platform::MachineEnvironment {
 public:
  bool listAdapters(std::vector<platform::GpuAdapter>& adapters) const override {
    adapters = {{"Fuzz Adapter", {{1920, 1080}, {1280, 720}}}};
    return true;
  }
  bool isDirect3D11Capable() const override { return false; }
  std::vector<std::string> listDxgiAdapterNames() const override { return {}; }
  bool is64BitSystem() const override { return true; }
  platform::ScreenMetrics primaryScreen() const override { return {1920, 1080, 96}; }
};

// A fresh folder of this process below the current folder.
inline std::filesystem::path scratchFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::absolute(name + "-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
  return folder;
}

// Settings from `configText` ("config.ini") in a scratch folder, installed for the whole process:
// LauncherConfig::getInstance() and GameOption::getInstance() return them. The game folder is the
// current folder (never changed: libFuzzer reads its corpus by relative names).
class InstalledLauncher {
 public:
  explicit InstalledLauncher(const std::string& name, const std::string& configText) : root_(scratchFolder(name)) {
    const std::filesystem::path exe = root_ / "bin";
    game_ = std::filesystem::current_path();
    std::filesystem::create_directories(exe);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ / "docs").c_str(), 1);
    qztest::writeFile(exe / "config.ini", configText);
    LauncherConfig::Options options;
    options.executableFolder = exe;
    options.currentFolder = game_;
    options.prompt = std::make_shared<SilentPrompt>();
    config_ = std::make_unique<LauncherConfig>(options);
    LauncherConfig::setInstanceForTest(config_.get());
    GameOption::Options gameOptions;
    gameOptions.config = config_.get();
    gameOptions.machine = std::make_shared<FixedMachine>();
    gameOptions.currentFolder = game_;
    options_ = std::make_unique<GameOption>(gameOptions);
    GameOption::setInstanceForTest(options_.get());
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& game() const { return game_; }
  LauncherConfig& config() { return *config_; }
  GameOption& options() { return *options_; }

 private:
  std::filesystem::path root_, game_;
  std::unique_ptr<LauncherConfig> config_;
  std::unique_ptr<GameOption> options_;
};

}  // namespace qzfuzz
