#include "StandIns/auth/LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "Platform/UrlQuery.h"

namespace {

using Clock = std::chrono::steady_clock;

// A browser opens a few connections it may never use (preconnects); these bounds keep them from
// crowding out or holding up the redirect.
constexpr size_t kMaxClients = 16;
// Counted from accept, not from the last data, since a client's `since` is never renewed.
constexpr auto kClientIdleLimit = std::chrono::seconds(10);
// A request whose headers are still unfinished past 16 KiB is dropped.
constexpr size_t kMaxRequestBytes = 16 * 1024;
constexpr int kSendWaitMs = 1000;
// A provider's refusal text reaches the host at this length at most.
constexpr size_t kMaxErrorText = 100;

std::string SystemError(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed browser connection into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // A full send buffer waits up to kSendWaitMs for room; a timeout ends the attempt.
      pollfd out{fd, POLLOUT, 0};
      if (::poll(&out, 1, kSendWaitMs) <= 0) return false;
    } else {
      // A send returning 0, or any other error, abandons the answer.
      return false;
    }
  }
  return true;
}

// The short page the browser shows after the redirect, then the connection ends.
void Answer(int fd, int status, const char* reason, const char* text) {
  const std::string body = std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Launcher sign-in"
                                       "</title></head><body><p>") +
                           text + "</p></body></html>\n";
  // Content-Length is the body's byte count, and Connection: close tells the browser the
  // connection ends after this page.
  const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  SendAll(fd, head + body);
}

}  // namespace

struct LoopbackRedirectListener::Client {
  int fd = -1;
  std::string request;
  Clock::time_point since;
};

const LoopbackRedirectListener::Profile LoopbackRedirectListener::kOAuth2{"state", "code", "error", false};
const LoopbackRedirectListener::Profile LoopbackRedirectListener::kOAuth1{"oauth_token", "oauth_verifier", "denied",
                                                                          true};

std::unique_ptr<LoopbackRedirectListener> LoopbackRedirectListener::Start(const Profile& profile,
                                                                          std::chrono::milliseconds time_limit,
                                                                          ResultHandler handler, std::string* error) {
  // The listener is owned before any fd is made, so each early return destroys it and closes
  // whatever was opened.
  std::unique_ptr<LoopbackRedirectListener> listener(new LoopbackRedirectListener(profile, time_limit, std::move(handler)));
  listener->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener->listen_fd_ < 0) {
    if (error) *error = SystemError("socket");
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port
  socklen_t length = sizeof address;
  // The kernel picks the port on bind; getsockname reads it back into `address`.
  if (::bind(listener->listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener->listen_fd_, 16) != 0 ||
      ::getsockname(listener->listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (error) *error = SystemError("bind");
    return nullptr;
  }
  listener->port_ = ntohs(address.sin_port);
  listener->wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (listener->wake_fd_ < 0) {
    if (error) *error = SystemError("eventfd");
    return nullptr;
  }
  // The thread starts last, after both fds and the port are set, so Run reads them without the
  // mutex.
  listener->thread_ = std::thread(&LoopbackRedirectListener::Run, listener.get());
  return listener;
}

LoopbackRedirectListener::LoopbackRedirectListener(const Profile& profile, std::chrono::milliseconds time_limit,
                                                   ResultHandler handler)
    : profile_(profile), time_limit_(time_limit), handler_(std::move(handler)) {}

LoopbackRedirectListener::~LoopbackRedirectListener() {
  // Stop must come first: a listener with no armed login has no deadline, so Run would otherwise
  // never return and the join would hang.
  Stop(false);
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool LoopbackRedirectListener::Arm(const std::string& key) {
  std::optional<std::string> cancelled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return false;
    // exchange yields the key that was waiting, if any; it gets its "cancelled" result outside the
    // lock, on the caller's thread.
    cancelled = std::exchange(key_, key);
    deadline_ = Clock::now() + time_limit_;
  }
  if (cancelled) handler_({std::string(), *cancelled, "cancelled"});
  // Wakes Run so its next poll uses the new deadline instead of the old wait.
  Wake();
  return true;
}

void LoopbackRedirectListener::Stop(bool report) {
  std::optional<std::string> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (!finished_) {
      finished_ = true;
      // Only a login that was armed and not yet answered, timed out or stopped is reported.
      if (report) waiting = key_;
    }
  }
  Wake();
  if (waiting) handler_({std::string(), *waiting, "cancelled"});
}

bool LoopbackRedirectListener::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void LoopbackRedirectListener::Wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  // A failed write is ignored: a nonzero counter already keeps the eventfd readable.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

LoopbackRedirectListener::Verdict LoopbackRedirectListener::Judge(const std::string& target, Result* result) {
  const std::string_view query = platform::urlQuery(target);
  const std::optional<std::string> key = platform::queryValue(query, profile_.key_name);
  const std::optional<std::string> code = platform::queryValue(query, profile_.code_name);
  const std::optional<std::string> refusal = platform::queryValue(query, profile_.error_name);
  // No key, code or refusal value means a favicon or probe, answered 404.
  if (!key && !code && !refusal) return Verdict::kNotSignIn;
  std::optional<std::string> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting = key_;
  }
  if (!waiting) return Verdict::kNotWaiting;
  // With error_carries_key, the refusal's value stands in for the key: Twitter's "?denied=T" with
  // T waiting matches and yields "access_denied", while an OAuth2 "?error=x" lacking state matches
  // nothing and gives kOtherKey.
  const std::optional<std::string> presented = key ? key : (profile_.error_carries_key ? refusal : std::nullopt);
  if (!presented || *presented != *waiting) return Verdict::kOtherKey;
  *result = Result{std::string(), *waiting, std::string()};
  if (refusal) {
    // An OAuth2 refusal passes on at most 100 characters; an empty one becomes "access_denied".
    result->error = profile_.error_carries_key ? std::string("access_denied") : refusal->substr(0, kMaxErrorText);
    if (result->error.empty()) result->error = "access_denied";
  } else if (!code || code->empty()) {
    result->error = "no_code";
  } else {
    result->code = *code;
  }
  return Verdict::kResult;
}

void LoopbackRedirectListener::Run() {
  std::vector<Client> clients;
  for (bool done = false; !done;) {
    const Clock::time_point now = Clock::now();
    // Without an armed login the loop still wakes each second; with one, it wakes at the login's
    // deadline.
    Clock::time_point deadline = now + std::chrono::seconds(1);
    bool waiting_login = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
      if (key_) {
        deadline = deadline_;
        waiting_login = true;
      }
    }
    if (waiting_login && now >= deadline) {
      ReportTimeout();
      break;
    }
    // Idle connections go; the rest are watched with the listening socket and the wake-up.
    for (size_t i = clients.size(); i-- > 0;) {
      // Walking backwards means erasing index i shifts only entries already visited.
      if (now - clients[i].since > kClientIdleLimit) DropClient(clients, i);
    }
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
    // The wait is rounded up by 1 ms so poll does not return just short of the deadline and spin,
    // and it is capped at 1000 ms: a deadline 250.4 ms away gives 251.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait, 1000))) < 0 && errno != EINTR) break;

    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    // Clients first (their indexes match `fds`), new connections after.
    for (size_t i = clients.size(); i-- > 0 && !done;) {
      // Client i's poll entry is fds[i + 2]; walking backwards keeps lower indexes valid when
      // ServeClient erases entry i.
      if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const Served served = ServeClient(clients, i);
      // kStopped leaves done false; the next turn sees stop_ and exits.
      if (served == Served::kStopped) break;
      done = served == Served::kReported;
    }
    if (done || listen_fd_ < 0) break;
    if (fds[1].revents & POLLIN) AcceptClients(clients);
  }
  for (size_t i = clients.size(); i-- > 0;) DropClient(clients, i);
  // Listening stops with the thread at the latest: later connections to the port are refused.
  if (listen_fd_ >= 0) StopListening();
}

void LoopbackRedirectListener::StopListening() {
  ::close(listen_fd_);
  listen_fd_ = -1;
}

void LoopbackRedirectListener::ReportTimeout() {
  std::optional<std::string> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!finished_) {
      finished_ = true;
      // The waiting key is taken only when no stop or result came first; the port closes before
      // the handler runs.
      waiting = key_;
    }
  }
  StopListening();
  if (waiting) handler_({std::string(), *waiting, "timeout"});
}

void LoopbackRedirectListener::DropClient(std::vector<Client>& clients, size_t index) {
  ::close(clients[index].fd);
  clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
}

void LoopbackRedirectListener::AcceptClients(std::vector<Client>& clients) {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The socket is nonblocking, so accept4 fails with EAGAIN once the queue is empty, and the
    // loop ends.
    if (fd < 0) break;
    if (clients.size() >= kMaxClients) DropClient(clients, 0);  // the oldest: the newest is the likelier redirect
    clients.push_back({fd, std::string(), Clock::now()});
  }
}

LoopbackRedirectListener::Served LoopbackRedirectListener::ServeClient(std::vector<Client>& clients, size_t i) {
  char buffer[4096];
  const ssize_t n = ::recv(clients[i].fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Served::kNext;
  // Zero means the browser closed the connection; that and any other error drop the client.
  if (n <= 0) {
    DropClient(clients, i);
    return Served::kNext;
  }
  std::string& request = clients[i].request;
  request.append(buffer, static_cast<size_t>(n));
  // Only the headers are needed: the request is whole at the blank line ending them, and any body
  // is ignored.
  if (request.find("\r\n\r\n") == std::string::npos) {
    if (request.size() > kMaxRequestBytes) DropClient(clients, i);
    return Served::kNext;
  }
  Result result;
  // Every whole request gets an answer and has its connection closed, whether or not it was the
  // redirect.
  const bool is_result = AnswerRequest(clients[i].fd, request, &result);
  DropClient(clients, i);
  if (!is_result) return Served::kNext;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return Served::kStopped;  // stopped meanwhile: the stop reported it
    finished_ = true;
  }
  // The port closes before a result is reported: whoever learns the result finds it closed.
  StopListening();
  handler_(result);
  return Served::kReported;
}

bool LoopbackRedirectListener::AnswerRequest(int fd, const std::string& request, Result* result) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const size_t first_space = line.find(' ');
  // Without a first space the search starts at the end and yields npos, so one check refuses both
  // cases.
  const size_t second_space = line.find(' ', first_space == std::string::npos ? line.size() : first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos ||
      line.compare(0, first_space, "GET") != 0) {
    Answer(fd, 405, "Method Not Allowed", "Not a sign-in answer.");
    return false;
  }
  // The target lies between the spaces: "GET /?state=s&code=c HTTP/1.1" gives "/?state=s&code=c".
  const Verdict verdict = Judge(line.substr(first_space + 1, second_space - first_space - 1), result);
  if (verdict != Verdict::kResult) {
    if (verdict == Verdict::kNotSignIn) Answer(fd, 404, "Not Found", "Not a sign-in answer.");
    else if (verdict == Verdict::kNotWaiting) Answer(fd, 409, "Conflict", "No sign-in is waiting.");
    else Answer(fd, 400, "Bad Request", "This is not the sign-in the launcher is waiting for.");
    return false;
  }
  // A refusal or a missing code still returns true and is reported as the login's result.
  if (result->error.empty()) Answer(fd, 200, "OK", "Sign-in complete. You can close this window and return to the launcher.");
  else Answer(fd, 400, "Bad Request", "Sign-in failed. Please return to the launcher and try again.");
  return true;
}
