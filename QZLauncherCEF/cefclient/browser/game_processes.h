// The game's processes and the launcher's own: the running-game test that the patch, cleanup and
// start actions share, and the end of every launcher process. Processes are read from the installed
// platform::ProcessTable, which ends processes of the same user only.
//
// Game image names match without regard to ASCII case: the game is started as
// "bin64/stonemarrow64.exe" and looked for as "Stonemarrow64.exe", which name one file where file
// names ignore case, and a game whose file keeps either spelling counts as running here.
// Thread-safe: no state of their own.
#pragma once

#include <optional>
#include <string>

#include "Platform/ProcessTable.h"

namespace client {

// Whether `image_name` is one of the game's executables.
bool IsGameImageName(const std::string& image_name);

// The first running game process in the table's order; nothing when none runs or the table cannot
// be read.
std::optional<platform::ProcessEntry> FindGameProcess();

// True when a game process runs (logged as an error with its name).
bool isGameRunning();

// Ends every process under the launcher's image name, this one last (with exit code 9) when it is
// among them.
void terminatePatcherProcesses();

}  // namespace client
