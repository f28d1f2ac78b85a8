// One login's redirect listener: a socket bound to 127.0.0.1 (never another address) on a free
// port, served by a thread of its own. It accepts one redirect: the first whose key (state) is the
// waiting login's, answers the browser with a short page and reports the result once. A redirect
// with another key (a stale browser tab, a forgery) is refused with 400 and the login goes on
// waiting; requests without any sign-in value (a favicon, a probe) get 404. A login that waits longer than
// the time limit is reported "timeout"; a listener no login waits on yet has no limit (the page may
// start the login long after it learnt the port) and answers redirects with 409.
// Codes and keys are only handed to the result handler, never written anywhere.
//
// Threads: Start, Arm and Stop from the owner's thread; port() and finished() from any thread. The
// handler runs on the listener thread, or on the thread of Arm and Stop for "cancelled".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LoopbackRedirectListener {
 public:
  // The query names of a redirect: the login's key, the code, and the provider's refusal.
  struct Profile {
    const char* key_name;
    const char* code_name;
    const char* error_name;
    // The refusal's value is the login's key (Twitter's "denied=<token>"), reported as "access_denied".
    bool error_carries_key;
  };
  static const Profile kOAuth2;   // state, code, error
  static const Profile kOAuth1;   // oauth_token, oauth_verifier, denied

  struct Result {
    std::string code;   // empty on failure
    std::string key;    // the login's key
    std::string error;  // empty on success
  };
  using ResultHandler = std::function<void(const Result&)>;

  // A listening socket and its thread; null with `error` set when no port can be had.
  static std::unique_ptr<LoopbackRedirectListener> Start(const Profile& profile, std::chrono::milliseconds time_limit,
                                                         ResultHandler handler, std::string* error);
  // Stops without reporting and waits for the thread.
  ~LoopbackRedirectListener();
  LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
  LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

  std::uint16_t port() const { return port_; }
  // A login with `key` now waits for its redirect and the time limit starts again; a login that was
  // waiting is reported "cancelled". False when the listener has already finished.
  bool Arm(const std::string& key);
  // Ends the listener; with `report`, a waiting login is reported "cancelled".
  void Stop(bool report);
  // A result was given, or the listener gave up or was stopped.
  bool finished() const;

 private:
  struct Client;
  LoopbackRedirectListener(const Profile& profile, std::chrono::milliseconds time_limit, ResultHandler handler);
  // The listener thread: serves connections until a result is reported, the login times out or
  // the listener is stopped.
  void Run();
  void StopListening();
  // The waiting login's time is up: reports it "timeout" (unless a stop came first).
  void ReportTimeout();
  static void DropClient(std::vector<Client>& clients, size_t index);
  // Takes the pending connections (at most kMaxClients are kept: the oldest goes).
  void AcceptClients(std::vector<Client>& clients);
  enum class Served { kNext, kStopped, kReported };
  // Reads what client `index` sent; once its request is whole, answers and drops it. kReported when
  // it carried the waiting login's result (the port is then closed and the result reported);
  // kStopped when a stop came first.
  Served ServeClient(std::vector<Client>& clients, size_t index);
  // Answers a whole request on fd; true, with `result`, when it is the waiting login's redirect.
  bool AnswerRequest(int fd, const std::string& request, Result* result);
  enum class Verdict { kNotSignIn, kNotWaiting, kOtherKey, kResult };
  // What a request's target means; `result` is set for kResult.
  Verdict Judge(const std::string& target, Result* result);
  void Wake();

  const Profile profile_;
  const std::chrono::milliseconds time_limit_;
  const ResultHandler handler_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;  // guards the fields below
  std::optional<std::string> key_;  // the waiting login's key
  std::chrono::steady_clock::time_point deadline_;  // of the waiting login
  bool finished_ = false;
  bool stop_ = false;
};
