#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Platform/ProcessStarter.h"

extern char** environ;

namespace platform {
namespace {

class FileActions {
 public:
  FileActions() { _ok = ::posix_spawn_file_actions_init(&_actions) == 0; }
  ~FileActions() {
    if (_ok) ::posix_spawn_file_actions_destroy(&_actions);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &_actions; }
  bool ok() const { return _ok; }

 private:
  posix_spawn_file_actions_t _actions;
  bool _ok = false;
};

class LinuxProcessStarter : public ProcessStarter {
 public:
  int start(const ProcessStartRequest& request, std::string* error) override {
    if (request.program.empty()) {
      if (error) *error = "no program given";
      return -1;
    }
    // A bare name is the file in the working folder, never one found on the search path.
    const std::filesystem::path program =
        request.program.has_parent_path() ? request.program : std::filesystem::path(".") / request.program;

    FileActions actions;
    if (!actions.ok()) {
      if (error) *error = "cannot prepare the start";
      return -1;
    }
    int result = 0;
    if (!request.workingFolder.empty()) {
      result = ::posix_spawn_file_actions_addchdir_np(actions.get(), request.workingFolder.c_str());
    }
    // Only standard input, output and error go to the program.
    if (result == 0) result = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (result != 0) {
      if (error) *error = std::string("cannot prepare the start: ") + std::strerror(result);
      return -1;
    }

    std::vector<std::string> texts;
    texts.push_back(program.filename().string());
    texts.insert(texts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    result = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (result != 0) {
      if (error) *error = "cannot start " + program.string() + ": " + std::strerror(result);
      return -1;
    }
    // Nobody waits for the program; its end is collected here so that it leaves no zombie.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return static_cast<int>(pid);
  }
};

}  // namespace

std::shared_ptr<ProcessStarter> makeSystemProcessStarter() { return std::make_shared<LinuxProcessStarter>(); }

}  // namespace platform
