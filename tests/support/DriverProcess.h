// The headless patch driver (build/<preset>/bin/qzpatch) run as a separate process in a game
// folder, for tests that kill it or inject faults into it; wait for it with qztest::waitProgram.
// Thread rules: plain functions; call from the test thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixtures/RunProgram.h"

namespace qztest {

// Starts qzpatch with `args` in `folder`, its output appended to `outFile`, with the extra
// environment entries ("NAME=value") added to this process's. The pid, or -1.
pid_t startDriver(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const std::filesystem::path& outFile, const std::vector<std::string>& extraEnvironment = {});

}  // namespace qztest
