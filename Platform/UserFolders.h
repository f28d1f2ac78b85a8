// The user's base folders the Linux way: the home folder ($HOME, else the password database) and
// the XDG base folders for configuration and data ($XDG_CONFIG_HOME and $XDG_DATA_HOME when set to
// absolute paths, else ~/.config and ~/.local/share). Thread-safe: reads the environment and the
// password database only.
#pragma once

#include <string>

namespace platform {

// Empty when no home folder is known.
std::string getHomeFolder();
// Empty when neither the variable nor the home folder is known.
std::string getXdgConfigHome();
std::string getXdgDataHome();

}  // namespace platform
