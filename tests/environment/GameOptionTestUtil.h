// A sandbox for the game-option tests: HOME and the XDG folders point into a fresh temporary
// folder (the real home is never touched), settings with a chosen TITLE and COUNTRY, a fake machine
// and a working folder for "Resource.ini".
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "QZLauncherCEF/environment/GameOption.h"
#include "tests/environment/EnvironmentTestUtil.h"
#include "tests/support/FakeMachineEnvironment.h"

namespace envtest {

struct OptionSandbox {
  Sandbox box;
  std::filesystem::path docs = box.dir / "home" / "Documents";
  std::unique_ptr<LauncherConfig> config;
  std::shared_ptr<qztest::FakeMachineEnvironment> machine = std::make_shared<qztest::FakeMachineEnvironment>();

  explicit OptionSandbox(const wchar_t* country = L"KR", const wchar_t* title = L"STONEMARROW") {
    const std::filesystem::path home = box.dir / "home";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    qztest::writeFile(box.exe / "config.ini", "[CONFIG]\nTITLE=X\n");
    config = box.make();
    config->setTitle(title);
    config->setCountry(country);
    machine->adapters = {{"Adapter One", {{1920, 1080}, {1280, 720}, {1024, 768}}}};
    machine->screen = {1920, 1080, 96};
  }

  GameOption::Options options() const {
    GameOption::Options o;
    o.config = config.get();
    o.machine = machine;
    o.currentFolder = box.cwd;
    return o;
  }
  std::unique_ptr<GameOption> make() const { return std::make_unique<GameOption>(options()); }

  std::filesystem::path folder(const char* name = "Stone Marrow") const { return docs / name; }
  std::filesystem::path gameFile(const char* name = "Stone Marrow") const { return folder(name) / "GameOption.txt"; }
  std::filesystem::path launcherFile(const char* name = "Stone Marrow") const {
    return folder(name) / "GameOptionLauncher.txt";
  }
  std::filesystem::path resourceIni() const { return box.cwd / "Resource.ini"; }
  void writeGameFile(const std::string& text, const char* name = "Stone Marrow") const {
    std::filesystem::create_directories(folder(name));
    qztest::writeFile(gameFile(name), text);
  }
  void writeLauncherFile(const std::string& text, const char* name = "Stone Marrow") const {
    std::filesystem::create_directories(folder(name));
    qztest::writeFile(launcherFile(name), text);
  }
};

}  // namespace envtest
