// For the URL protocol tests: a stand-in for the program a link starts (a shell script that writes
// what it received), and a way to run the desktop's own tools (xdg-mime, gio) and read their output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qztest {

// Writes an executable script at `program` that replaces `record` with its argument count and its
// arguments, one per line, each in brackets ("1\n[url]\n").
void writeArgumentRecorder(const std::filesystem::path& program, const std::filesystem::path& record);

// The record of a run that received exactly `arguments`.
std::string argumentRecord(const std::vector<std::string>& arguments);

// Waits up to timeoutMs for `record` to appear; its content, or empty when it did not.
std::string waitForRecord(const std::filesystem::path& record, int timeoutMs = 10000);

// Runs argv (argv[0] a full path) in a folder of its own with its standard output, then its standard
// error, in `output`; the exit code, or -1 when it could not be started or did not end within
// timeoutMs.
int runProgramWithOutput(const std::vector<std::string>& argv, std::string& output, int timeoutMs = 10000);

}  // namespace qztest
