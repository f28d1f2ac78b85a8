// The browser process's main context: the command line, the launcher page's address, the
// background colour, the engine settings filled from switches, and the root window manager.
// One per process: the constructor registers it, the destructor clears it; MainContext::Get
// returns it (null outside its lifetime). Accessors may be called from any thread once the
// context is built; Populate* and GetRootWindowManager on the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

class RootWindowManager;

class MainContext {
 public:
  static MainContext* Get();

  // GetAppWorkingDirectory() + "console.log".
  virtual std::string GetConsoleLogPath() = 0;
  // The user's Documents folder (created when missing) + "/" + file name; empty when there is none.
  virtual std::string GetDownloadPath(const std::string& file_name) = 0;
  // The current working folder followed by "/"; empty when it cannot be read.
  virtual std::string GetAppWorkingDirectory() = 0;
  virtual std::string GetMainURL() = 0;
  virtual std::uint32_t GetBackgroundColor() = 0;
  // The command line has "steam".
  virtual bool IsSteamLaunch() = 0;
  virtual void PopulateSettings(engine::EngineSettings* settings) = 0;
  virtual void PopulateBrowserSettings(engine::BrowserSettings* settings) = 0;
  virtual void PopulateOsrSettings(engine::OsrSettings* settings) = 0;
  virtual RootWindowManager* GetRootWindowManager() = 0;
  virtual ~MainContext();

 protected:
  MainContext();

 private:
  MainContext(const MainContext&) = delete;
  MainContext& operator=(const MainContext&) = delete;
};

}  // namespace client
