// Where the running program lives. Settings and texts are looked up beside the executable first.
// Thread-safe: reads the operating system each call.
#pragma once

#include <filesystem>

namespace platform {

// Full path of the running executable; empty when the system cannot tell.
std::filesystem::path getExecutablePath();

// The folder that holds the running executable; empty when the system cannot tell.
std::filesystem::path getExecutableFolder();

}  // namespace platform
