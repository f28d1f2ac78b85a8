// Names of the launcher's own processes and of the game's. The launcher executable is built under
// kLauncherImageName (the build reads the name from this file); a process's image name is the base
// name of its executable (platform::ProcessTable).
#pragma once

namespace client {

inline constexpr char kLauncherImageName[] = "StonemarrowPatcher32.qze";
// The companion launcher that starts this one (the single-instance guard lets one of them run).
inline constexpr char kCompanionLauncherImageName[] = "StonemarrowLauncher.exe";
// The game's executables, as the running-game test looks for them.
inline constexpr char kGameImageName32[] = "Stonemarrow32.exe";
inline constexpr char kGameImageName64[] = "Stonemarrow64.exe";

}  // namespace client
