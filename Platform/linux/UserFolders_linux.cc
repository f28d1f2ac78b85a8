#include "Platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The variable when it holds an absolute path (relative ones are to be ignored), else home + fallback.
std::string xdgFolder(const char* variable, const char* fallback) {
  std::string folder = environment(variable);
  if (!folder.empty() && folder.front() == '/') return folder;
  const std::string home = getHomeFolder();
  return home.empty() ? std::string() : home + fallback;
}

}  // namespace

std::string getHomeFolder() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  // getpwuid_r keeps this safe when other threads look up users too.
  struct passwd pw;
  struct passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir) return result->pw_dir;
  return {};
}

std::string getXdgConfigHome() { return xdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string getXdgDataHome() { return xdgFolder("XDG_DATA_HOME", "/.local/share"); }

}  // namespace platform
