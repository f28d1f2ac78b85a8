/*
 * Builds the text that follows the game's path and splits it into an argument vector that always
 * starts with the fixed executable path.
 */
#include "QZLauncherCEF/cefclient/browser/game_command_line.h"

#include "Platform/WindowsCommandLine.h"

namespace client {

std::string BuildGameCommandLineTail(const std::string& argument, bool steam_launch) {
  // A NUL ends the argument; without one, find gives npos and the whole argument is kept.
  std::string tail = " " + argument.substr(0, argument.find('\0'));
  if (steam_launch) tail += " --origin=steam";
  return tail;
}

std::vector<std::string> BuildGameArguments(const std::string& tail) {
  std::vector<std::string> argv{kGameExecutablePath};
  for (std::string& arg : platform::splitWindowsArguments(tail)) argv.push_back(std::move(arg));
  return argv;
}

}  // namespace client
