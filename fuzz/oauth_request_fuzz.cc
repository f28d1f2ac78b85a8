// The sign-in listener's raw requests: a browser (or anything else on the machine) connects to the
// loopback port and sends arbitrary bytes. The first input byte picks the query names (OAuth 2 or
// OAuth 1) and whether a login waits; the rest is sent as the request. The listener answers with
// one of its status lines or closes without answering, and a result it reports carries the
// waiting login's key and either a code or an error.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "StandIns/auth/LoopbackRedirectListener.h"
#include "fuzz/FuzzFile.h"
#include "tools/fixtures/Ports.h"

namespace {

constexpr char kKey[] = "fuzz-login-key";

struct Listener {
  std::unique_ptr<LoopbackRedirectListener> listener;
  std::mutex mutex;
  std::optional<LoopbackRedirectListener::Result> result;
  bool oauth1 = false;
  bool armed = false;
};

// Ends the listener (its thread has reported by then), checks what it reported, starts a new one.
void Restart(Listener& l, bool oauth1, bool armed) {
  l.listener.reset();
  if (l.result && (!l.armed || l.result->key != kKey || l.result->code.empty() == l.result->error.empty())) {
    std::abort();
  }
  l.result.reset();
  l.oauth1 = oauth1;
  l.armed = armed;
  std::string error;
  l.listener = LoopbackRedirectListener::Start(
      oauth1 ? LoopbackRedirectListener::kOAuth1 : LoopbackRedirectListener::kOAuth2, std::chrono::hours(1),
      [&l](const LoopbackRedirectListener::Result& result) {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (l.result) std::abort();  // reported twice
        l.result = result;
      },
      &error);
  if (!l.listener) std::abort();
  if (armed && !l.listener->Arm(kKey)) std::abort();
}

// Sends the request, ends the sending side and reads the answer until the listener closes.
// Nothing when the port is closed (a listener that has just reported a result).
std::optional<std::string> Exchange(std::uint16_t port, const std::uint8_t* data, std::size_t size) {
  const int fd = qztest::connectToLoopback(port);
  if (fd < 0) return std::nullopt;
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the listener answered and closed before the rest
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qzfuzz::withoutPerInputLeakCheck(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Listener* l = [] {
    static Listener listener;
    // The listener's thread ends before the process does (and before the check for leaks).
    std::atexit([] { listener.listener.reset(); });
    return &listener;
  }();
  if (size == 0) return 0;
  const bool oauth1 = data[0] & 1, armed = data[0] & 2;
  if (!l->listener || l->listener->finished() || l->oauth1 != oauth1 || l->armed != armed) Restart(*l, oauth1, armed);

  std::optional<std::string> answer = Exchange(l->listener->port(), data + 1, size - 1);
  if (!answer) {
    // The listener closes its port before it reports a result: once it has, a new one takes over.
    // A listener that never reports is a finding, not a run that waits for ever.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!l->listener->finished()) {
      if (std::chrono::steady_clock::now() > limit) {
        std::fprintf(stderr, "the port is closed but the listener has not finished after 30 s\n");
        std::abort();
      }
      std::this_thread::yield();
    }
    Restart(*l, oauth1, armed);
    answer = Exchange(l->listener->port(), data + 1, size - 1);
    if (!answer) std::abort();
  }
  if (!answer->empty()) {
    bool known = false;
    for (const char* status : {"HTTP/1.1 200 ", "HTTP/1.1 400 ", "HTTP/1.1 404 ", "HTTP/1.1 405 ", "HTTP/1.1 409 "}) {
      known = known || answer->rfind(status, 0) == 0;
    }
    if (!known) std::abort();
  }
  return 0;
}
