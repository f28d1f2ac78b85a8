// The headless patch driver (build/<preset>/bin/qzpatch) run as a separate process in a game
// folder, for tests that kill it or inject faults into it.
// Thread rules: plain functions; call from the test thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qztest {

// Starts qzpatch with `args` in `folder`, its output appended to `outFile`, with the extra
// environment entries ("NAME=value") added to this process's. The pid, or -1.
pid_t startDriver(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const std::filesystem::path& outFile, const std::vector<std::string>& extraEnvironment = {});

// Waits up to timeoutMs for the process: its exit status, 128 when a signal ended it, or -1 when
// it did not end in time (it is then killed).
int waitDriver(pid_t pid, int timeoutMs);

}  // namespace qztest
