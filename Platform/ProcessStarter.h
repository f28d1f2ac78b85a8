// Starting another program, in place of CreateProcess: posix_spawn with an argument vector (never
// a shell) in a given working folder, with this process's environment, in a session of its own,
// without this process's open files beyond standard input, output and error, and with default
// signal handling. The started program is reaped by a waiting thread of this process when it ends,
// so it never lingers as a zombie while this process runs on. Thread-safe: no shared state.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct ProcessStartResult {
  bool started = false;
  int pid = 0;
  int error = 0;  // errno of the failed start
};

// Starts `executable` with `argv` (argv[0] included; empty = the executable's path) in
// `workingFolder` (empty = this process's current folder). A relative executable path is taken
// from this process's current folder, not from the working folder.
ProcessStartResult startProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                                const std::filesystem::path& workingFolder);

}  // namespace platform
