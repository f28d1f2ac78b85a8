/*
 * Starts a program as a child with posix_spawn and returns its pid or an error code. startProcess
 * makes the program path absolute and builds a null-terminated argv. prepare then sets a
 * working-folder change, closing of descriptors above 2, an empty signal mask, default signal
 * actions and a new session. startProcess spawns with this process's environment and leaves a
 * detached thread to reap the child. LinuxProcessStarter turns a ProcessStartRequest into that
 * call and reports failures as a message and -1.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "Platform/ProcessStarter.h"

extern char** environ;

namespace platform {

namespace {

// Frees the spawn objects on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // Set only after the matching init succeeds, so the destructor destroys only what was set up
  // when prepare fails midway.
  bool actionsReady = false;
  bool attributesReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
  }
};

int prepare(SpawnSetup& setup, const std::filesystem::path& workingFolder) {
  if (int rc = posix_spawn_file_actions_init(&setup.actions)) return rc;
  setup.actionsReady = true;
  if (!workingFolder.empty()) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str())) return rc;
  }
  // Only standard input, output and error go along (lock files and sockets stay with us).
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3)) return rc;
  if (int rc = posix_spawnattr_init(&setup.attributes)) return rc;
  setup.attributesReady = true;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The child starts with no blocked signals and every signal at its default action, whatever this
  // process blocks or ignores.
  if (int rc = posix_spawnattr_setsigmask(&setup.attributes, &none)) return rc;
  if (int rc = posix_spawnattr_setsigdefault(&setup.attributes, &all)) return rc;
  // The new session leaves the child without a controlling terminal.
  return posix_spawnattr_setflags(&setup.attributes,
                                  POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
}

}  // namespace

ProcessStartResult startProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                                const std::filesystem::path& workingFolder) {
  ProcessStartResult result;
  std::error_code ec;
  // The child changes its folder before it runs the program: a relative path is made absolute here.
  const std::filesystem::path program = executable.is_absolute() ? executable : std::filesystem::absolute(executable, ec);
  if (ec) {
    result.error = ec.value();
    return result;
  }
  std::vector<std::string> args = argv;
  // With no arguments given, argv[0] is the program's path.
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  // These pointers point into args, which must stay unchanged until posix_spawn returns.
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  SpawnSetup setup;
  if (int rc = prepare(setup, workingFolder)) {
    result.error = rc;
    return result;
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, pointers.data(), environ);
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  result.started = true;
  result.pid = static_cast<int>(pid);
  // Reaps the child when it exits so it does not stay a zombie; its status is dropped.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return result;
}

namespace {

class LinuxProcessStarter : public ProcessStarter {
 public:
  int start(const ProcessStartRequest& request, std::string* error) override {
    if (request.program.empty()) {
      if (error) *error = "no program given";
      return -1;
    }
    // A bare name is the file in the working folder, never one found on the search path.
    std::filesystem::path program = request.program;
    if (!program.has_parent_path()) {
      // For example, "tool" with working folder "/opt/app" becomes "/opt/app/tool", and with none
      // it becomes "./tool".
      program = (request.workingFolder.empty() ? std::filesystem::path(".") : request.workingFolder) / program;
    }
    std::vector<std::string> argv{program.filename().string()};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    const ProcessStartResult started = startProcess(program, argv, request.workingFolder);
    if (!started.started) {
      if (error) *error = "cannot start " + program.string() + ": " + std::strerror(started.error);
      return -1;
    }
    return started.pid;
  }
};

}  // namespace

std::shared_ptr<ProcessStarter> makeSystemProcessStarter() { return std::make_shared<LinuxProcessStarter>(); }

}  // namespace platform
