// Builds launcher settings from a "config.ini" text written into a folder of the test's own, and
// installs them as the process's settings (LauncherConfig::getInstance) for its lifetime.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "QZLauncherCEF/environment/LauncherConfig.h"

namespace qztest {

class ScopedLauncherConfig {
 public:
  // folder: where "config.ini" is written and read (also the settings' current folder).
  ScopedLauncherConfig(const std::filesystem::path& folder, const std::string& configIni);
  ~ScopedLauncherConfig();
  ScopedLauncherConfig(const ScopedLauncherConfig&) = delete;
  ScopedLauncherConfig& operator=(const ScopedLauncherConfig&) = delete;

  LauncherConfig& config() { return *_config; }

 private:
  std::unique_ptr<LauncherConfig> _config;
  LauncherConfig* _previous = nullptr;
};

}  // namespace qztest
