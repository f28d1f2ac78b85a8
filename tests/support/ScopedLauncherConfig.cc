/*
 * Writes config.ini, builds a LauncherConfig that reads from that folder with a ScriptedPrompt,
 * and installs it until destruction.
 */
#include "tests/support/ScopedLauncherConfig.h"

#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/TempDir.h"

namespace qztest {

ScopedLauncherConfig::ScopedLauncherConfig(const std::filesystem::path& folder, const std::string& configIni) {
  writeFile(folder / "config.ini", configIni);
  LauncherConfig::Options options;
  options.executableFolder = folder;
  options.currentFolder = folder;
  options.prompt = std::make_shared<ScriptedPrompt>();
  _config = std::make_unique<LauncherConfig>(options);
  _previous = LauncherConfig::setInstanceForTest(_config.get());
}

// The previous instance goes back before _config is destroyed, since members are destroyed after
// this body.
ScopedLauncherConfig::~ScopedLauncherConfig() { LauncherConfig::setInstanceForTest(_previous); }

}  // namespace qztest
