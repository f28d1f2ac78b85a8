// Starting another program, in place of CreateProcess: an argument vector through posix_spawn,
// never a shell. The program runs on its own: the caller does not wait for it (its end is
// collected in the background so that it leaves no zombie), and it inherits no descriptor but
// standard input, output and error. Tests may install their own starter.
// Thread-safe: the installed starter is read under a lock; the Linux starter keeps no state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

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

// The posix_spawn starter of this machine.
std::shared_ptr<ProcessStarter> makeSystemProcessStarter();

// The installed starter (the system one until something else is installed).
std::shared_ptr<ProcessStarter> getProcessStarter();
// Installs a starter; nullptr restores the system one. Returns the previous one.
std::shared_ptr<ProcessStarter> setProcessStarter(std::shared_ptr<ProcessStarter> starter);

}  // namespace platform
