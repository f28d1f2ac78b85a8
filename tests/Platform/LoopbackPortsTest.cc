// The loopback port fixture: a connection that a signal interrupts (a fuzzer's timer, say) still
// finds the port open, instead of taking the interruption for a refused connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "tools/fixtures/Ports.h"

namespace {

std::atomic<int> g_signals{0};
void CountSignal(int) { ++g_signals; }

// Whether thread `tid` of this process is inside system call `number` now.
bool InSystemCall(long tid, long number) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long current = -1;
  return static_cast<bool>(in >> current) && current == number;
}

TEST(LoopbackPorts, ASignalDuringTheConnectionDoesNotMakeAnOpenPortLookClosed) {
  // A listener whose one-place queue is full: a new connection waits in connect() until the
  // queue has room and the kernel sends its handshake again.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::uint16_t port = ntohs(addr.sin_port);
  const int filler = qztest::connectToLoopback(port);
  ASSERT_GE(filler, 0);

  struct sigaction action {};
  action.sa_handler = CountSignal;  // no SA_RESTART: the interrupted call returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  // Once this thread waits in connect(), a signal interrupts it; then the queue gets its room.
  const long tid = ::syscall(SYS_gettid);
  const pthread_t self = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread helper([&] {
    while (!done && !InSystemCall(tid, SYS_connect)) std::this_thread::yield();
    if (done) return;
    ::pthread_kill(self, SIGUSR1);
    while (!done && g_signals == 0) std::this_thread::yield();
    const int accepted = ::accept(listener, nullptr, nullptr);
    if (accepted >= 0) ::close(accepted);
  });
  const int fd = qztest::connectToLoopback(port);
  done = true;
  helper.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(g_signals.load(), 1) << "the connection was not interrupted";
  EXPECT_GE(fd, 0) << "an interrupted connection took the open port for a closed one";
  if (fd >= 0) ::close(fd);
  ::close(filler);

  // A closed port still reads as closed.
  ::close(listener);
  EXPECT_EQ(qztest::connectToLoopback(port), -1);
}

}  // namespace
