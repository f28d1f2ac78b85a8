/*
 * Starts a private Xvfb and learns its display number through a pipe. The child writes the number
 * to descriptor 3 once it listens, and the constructor reads from the other end with a deadline.
 * On any failure the constructor leaves name_ empty and sets error_, so ok() reports the outcome.
 * The destructor stops the server with SIGTERM, then SIGKILL if it has not exited after about two
 * seconds.
 */
#include "tests/support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace qztest {

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kDisplayFd = 3;  // where the server writes its display number

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
  int pipe_fds[2];
  // Close-on-exec keeps the read end out of the child; dup2 onto descriptor 3 clears that flag on
  // the copy the server uses.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe for Xvfb";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen,
                                   "-nolisten", "tcp", "-noreset", "+extension", "GLX"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], kDisplayFd);
  // The server's own output goes to /dev/null so it does not mix with the test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed so that read returns 0 once the server exits without
  // writing a number.
  close(pipe_fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(pipe_fds[0]);
    error_ = "Xvfb is not installed (package xvfb)";
    return;
  }
  // The server writes "<number>\n" once it listens.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{pipe_fds[0], POLLIN, 0};
    // The 100 ms poll timeout lets the loop recheck the deadline; a timeout or poll error just
    // tries again.
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the server ended
    number.append(buffer, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(pipe_fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  // An empty or non-numeric reply (timeout, early exit or stray output) counts as a failed start.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    error_ = "Xvfb did not start";
    return;
  }
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  // pid_ stays -1 when spawning failed, so there is nothing to stop.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // 200 checks 10 ms apart give the server about 2 s to exit after SIGTERM; the final waitpid
  // reaps it after SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

}  // namespace qztest
