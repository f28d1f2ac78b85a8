// Names of the launcher's own processes. The launcher executable is built under kLauncherImageName;
// a process's image name is the base name of its executable (platform::ProcessTable).
#pragma once

namespace client {

inline constexpr char kLauncherImageName[] = "StonemarrowPatcher32.qze";

}  // namespace client
