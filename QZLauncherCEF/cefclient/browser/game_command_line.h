// The game's command line: the executable "bin64/stonemarrow64.exe" (relative to the launcher's
// folder, started in "bin64"), then a blank and the page's start argument, then " --origin=steam"
// for a Steam launch. The program gets it as an argument vector split by the Windows command-line
// rules, so the page's argument only ever adds arguments: it cannot name another program.
// Thread-safe: no state.
#pragma once

#include <string>
#include <vector>

namespace client {

inline constexpr char kGameExecutablePath[] = "bin64/stonemarrow64.exe";
inline constexpr char kGameWorkingFolder[] = "bin64";
inline constexpr char kGameExecutableName[] = "stonemarrow64.exe";

// The text after the executable path: " " + argument (up to a NUL) + " --origin=steam" when
// `steam_launch`.
std::string BuildGameCommandLineTail(const std::string& argument, bool steam_launch);

// The game's argument vector: the executable path, then the tail's arguments.
std::vector<std::string> BuildGameArguments(const std::string& tail);

}  // namespace client
