// Runs a program the build made (argument vector, posix_spawn, no shell) and waits for it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qztest {

// Runs argv[0] with its output (standard output and error) discarded; returns its exit code, or -1
// when it could not be started or did not end normally.
int runProgram(const std::vector<std::string>& argv);

// Starts argv[0] in `folder` with its standard output and error appended to outputFile and the extra
// environment entries ("NAME=value") before this process's; the process id, or -1 when it could not
// be started.
pid_t startProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                   const std::filesystem::path& outputFile,
                   const std::vector<std::string>& extraEnvironment = {});
// Waits up to timeoutMs for a started program: its exit code, 128 when it did not exit normally, or
// -1 when it did not end in time (it is then killed).
int waitProgram(pid_t pid, int timeoutMs);

struct ProgramOutput {
  int exitCode = -1;  // as waitProgram gives it
  std::string out;    // standard output
  std::string err;    // standard error
};
// Runs argv[0] in `folder` (empty: the current folder) with the extra environment entries and its
// standard output and error kept apart, waiting up to timeoutMs.
ProgramOutput runProgramCaptured(const std::vector<std::string>& argv, const std::filesystem::path& folder = {},
                                 const std::vector<std::string>& extraEnvironment = {}, int timeoutMs = 60000);

}  // namespace qztest
