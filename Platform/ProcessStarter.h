// Starting another program, in place of CreateProcess: posix_spawn with an argument vector (never
// a shell) in a given working folder, with this process's environment, in a session of its own,
// without this process's open files beyond standard input, output and error, and with default
// signal handling. The caller does not wait: the program is reaped by a waiting thread of this
// process when it ends, so it never lingers as a zombie. startProcess is the one way programs are
// started; ProcessStarter is the replaceable front of it for callers whose tests install their own.
// Thread-safe: the installed starter is read under a lock; startProcess keeps no state.
#pragma once

#include <filesystem>
#include <memory>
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

struct ProcessStartRequest {
  // The program's file: a path with a '/' is taken as it is (no search path); a bare name is
  // looked up in the working folder.
  std::filesystem::path program;
  // Arguments after argv[0] (argv[0] is the program's file name).
  std::vector<std::string> arguments;
  // Folder the program starts in; empty = this process's current folder.
  std::filesystem::path workingFolder;
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts the program and returns at once: its process id, or -1 with `error` (when given) saying
  // why (missing file, not executable, ...).
  virtual int start(const ProcessStartRequest& request, std::string* error) = 0;
};

// The starter of this machine (startProcess).
std::shared_ptr<ProcessStarter> makeSystemProcessStarter();

// The installed starter (the system one until something else is installed).
std::shared_ptr<ProcessStarter> getProcessStarter();
// Installs a starter; nullptr restores the system one. Returns the previous one.
std::shared_ptr<ProcessStarter> setProcessStarter(std::shared_ptr<ProcessStarter> starter);

}  // namespace platform
