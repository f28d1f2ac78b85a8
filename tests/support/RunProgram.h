// Runs a program the build made (argument vector, posix_spawn, no shell) and waits for it.
#pragma once

#include <string>
#include <vector>

namespace qztest {

// Runs argv[0] with its output (standard output and error) discarded; returns its exit code, or -1
// when it could not be started or did not end normally.
int runProgram(const std::vector<std::string>& argv);

}  // namespace qztest
