/*
 * Spawns built programs with posix_spawn and no shell. runProgram discards output and blocks;
 * spawnProgram redirects output to files, and startProgram and runProgramCaptured build on it.
 * waitProgram bounds how long a caller waits.
 */
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace qztest {

int runProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The const_cast only meets posix_spawn's char* parameter type; argv outlives the call, so the
  // pointers stay valid.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Death by a signal also gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

// errorFile empty: standard error goes where standard output goes.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                   const std::filesystem::path& outputFile, const std::filesystem::path& errorFile,
                   const std::vector<std::string>& extraEnvironment) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : extraEnvironment) envp.push_back(const_cast<char*>(e.c_str()));
  // Extra entries go ahead of every inherited one; the pointers borrow from extraEnvironment and
  // environ, which must stay alive until the spawn.
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in order, so descriptor 1 is already the output file when it is copied to 2.
  if (errorFile.empty()) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

pid_t startProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                   const std::filesystem::path& outputFile, const std::vector<std::string>& extraEnvironment) {
  return spawnProgram(argv, folder, outputFile, {}, extraEnvironment);
}

ProgramOutput runProgramCaptured(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                 const std::vector<std::string>& extraEnvironment, int timeoutMs) {
  TempDir box;
  ProgramOutput result;
  // Two files in a temp folder keep standard output and error apart.
  const pid_t pid = spawnProgram(argv, folder, box / "out", box / "err", extraEnvironment);
  if (pid < 0) return result;
  result.exitCode = waitProgram(pid, timeoutMs);
  std::error_code ec;
  // A missing file leaves its string empty.
  if (std::filesystem::exists(box / "out", ec)) result.out = readFile(box / "out");
  if (std::filesystem::exists(box / "err", ec)) result.err = readFile(box / "err");
  return result;
}

int waitProgram(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  // A timeoutMs of 0 or less skips the loop and kills the program at once.
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Killing and then reaping leaves no zombie behind.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace qztest
