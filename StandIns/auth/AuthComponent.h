// The sign-in component behind the library's exports (see AuthComponentApi.h): the host's
// settings and callbacks and the one loopback listener of the current login. A new login replaces
// a waiting one, which is reported "cancelled"; a social login keeps the port its callbacks
// reported, so the address the page built with it stays valid.
//
// Threads: the methods are called from the host's thread, one at a time (a mutex guards the state
// all the same); results arrive as AuthComponentApi.h says.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "StandIns/auth/AuthComponentApi.h"
#include "StandIns/auth/LoopbackRedirectListener.h"

class AuthComponent {
 public:
  // The library's one component.
  static AuthComponent& Get();

  AuthComponent() = default;
  // Stops a waiting login without reporting it (the host may be ending).
  ~AuthComponent();
  AuthComponent(const AuthComponent&) = delete;
  AuthComponent& operator=(const AuthComponent&) = delete;

  int Configure(const AuthComponentSettings* settings);
  int SetGoogleCallback(AuthGoogleResultCallback callback);
  int Login(const char* client_id, const char* client_secret, const char* state);
  int SetSnsCallbacks(AuthSnsResultCallback sns, AuthTwitterResultCallback twitter, AuthLoginPortCallback port,
                      const char* provider, const char* home_url);
  int OpenSnsLogin(const char* url);

 private:
  // Whose results the current listener reports.
  struct Route {
    bool google = false;
    std::string provider;
    AuthGoogleResultCallback google_callback = nullptr;
    AuthSnsResultCallback sns = nullptr;
    AuthTwitterResultCallback twitter = nullptr;
    bool operator==(const Route& other) const = default;
  };
  Route SnsRoute() const;
  // The listener for `route`: the current one when it serves the same route and has not finished,
  // else a new one (the current one stopped, its waiting login reported "cancelled"). `fresh` says
  // which. Null when no port could be had.
  LoopbackRedirectListener* ListenerFor(const Route& route, bool* fresh);
  // ListenerFor, then armed with the login's `key`.
  LoopbackRedirectListener* ArmedListener(const Route& route, const std::string& key, bool* fresh);
  // Hands `url` to the opener; when it refuses, the listener goes without a report.
  int Open(LoopbackRedirectListener* listener, const std::string& url);
  bool IsTwitter() const { return provider_ == "twitter"; }
  std::chrono::milliseconds TimeLimit() const;

  std::mutex mutex_;
  AuthUrlOpener open_url_ = nullptr;
  std::string google_authorize_url_;
  unsigned timeout_ms_ = 0;
  AuthGoogleResultCallback google_callback_ = nullptr;
  AuthSnsResultCallback sns_callback_ = nullptr;
  AuthTwitterResultCallback twitter_callback_ = nullptr;
  AuthLoginPortCallback port_callback_ = nullptr;
  std::string provider_;
  Route route_;
  std::unique_ptr<LoopbackRedirectListener> listener_;
};
