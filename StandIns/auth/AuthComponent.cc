/*
 * Runs the host's sign-in calls under one mutex. Each call checks its settings and arguments, then
 * builds a Route naming the callback that should get the result and asks ListenerFor for a
 * loopback listener. The current listener is reused while it serves the same Route and has not
 * finished; otherwise it is stopped and another is started. Login and OpenSnsLogin then arm that
 * listener with the login's key and pass the provider's address to the host's opener through Open,
 * which discards the listener when the opener refuses. Configure and the callback setters must
 * come first, or the logins are refused.
 */
#include "StandIns/auth/AuthComponent.h"

#include <sys/random.h>

#include <cstring>
#include <optional>

#include "Platform/UrlQuery.h"

namespace {

constexpr unsigned kDefaultTimeoutMs = 5 * 60 * 1000;

// The only addresses handed to the opener: http and https ones with a host.
bool IsWebAddress(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t length = std::strlen(scheme);
    if (url.size() > length && strncasecmp(url.c_str(), scheme, length) == 0 && url[length] != '/') return true;
  }
  return false;
}

// 128 random bits as hexadecimal text; empty when the system has no randomness to give.
std::string RandomState() {
  unsigned char bytes[16];
  // getrandom with flags 0 may block until the system pool is ready; a failed or short read yields
  // the empty text, which Login turns into kAuthInvalidArgument.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::string();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    // Each byte gives two hex digits, high nibble first (0xA7 gives "a7"), so the key is 32
    // characters.
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

}  // namespace

AuthComponent& AuthComponent::Get() {
  static AuthComponent component;
  return component;
}

AuthComponent::~AuthComponent() { listener_.reset(); }

std::chrono::milliseconds AuthComponent::TimeLimit() const {
  return std::chrono::milliseconds(timeout_ms_ != 0 ? timeout_ms_ : kDefaultTimeoutMs);
}

int AuthComponent::Configure(const AuthComponentSettings* settings) {
  if (!settings) return kAuthInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  open_url_ = settings->open_url;
  // A null endpoint is kept as the empty text, which Login's IsWebAddress check rejects with
  // kAuthNotConfigured.
  google_authorize_url_ = settings->google_authorize_url ? settings->google_authorize_url : "";
  timeout_ms_ = settings->timeout_ms;
  return kAuthOk;
}

int AuthComponent::SetGoogleCallback(AuthGoogleResultCallback callback) {
  if (!callback) return kAuthInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  google_callback_ = callback;
  return kAuthOk;
}

int AuthComponent::Login(const char* client_id, const char* client_secret, const char* state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_url_ || !IsWebAddress(google_authorize_url_)) return kAuthNotConfigured;
  if (!google_callback_) return kAuthNoCallback;
  if (!client_id || !*client_id) return kAuthInvalidArgument;
  const std::string key = state && *state ? std::string(state) : RandomState();
  if (key.empty()) return kAuthInvalidArgument;
  Route route;
  route.google = true;
  route.google_callback = google_callback_;
  bool fresh = false;
  // When the current listener already serves a Google login and is still running, it is reused,
  // and arming it reports the previous login "cancelled".
  LoopbackRedirectListener* listener = ArmedListener(route, key, &fresh);
  if (!listener) return kAuthListenFailed;
  const std::string redirect = "http://127.0.0.1:" + std::to_string(listener->port()) + "/";
  std::string url = google_authorize_url_;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "client_id=" + platform::percentEncode(client_id) + "&redirect_uri=" + platform::percentEncode(redirect) +
         "&response_type=code&scope=" + platform::percentEncode("openid email") +
         "&state=" + platform::percentEncode(key);
  return Open(listener, url);
}

int AuthComponent::SetSnsCallbacks(AuthSnsResultCallback sns, AuthTwitterResultCallback twitter,
                                   AuthLoginPortCallback port, const char* provider, const char* home_url) {
  if (!sns || !twitter || !port || !provider || !*provider) return kAuthInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  sns_callback_ = sns;
  twitter_callback_ = twitter;
  port_callback_ = port;
  provider_ = provider;
  bool fresh = false;
  // The listener opens before any login so the page can learn its port now; with an unchanged
  // route and a running listener, the same port is reported again.
  LoopbackRedirectListener* listener = ListenerFor(SnsRoute(), &fresh);
  if (!listener) return kAuthListenFailed;
  port_callback_(provider_.c_str(), std::to_string(listener->port()).c_str());
  return kAuthOk;
}

int AuthComponent::OpenSnsLogin(const char* url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_url_) return kAuthNotConfigured;
  if (!sns_callback_) return kAuthNoCallback;
  if (!url || !IsWebAddress(url)) return kAuthInvalidArgument;
  // Twitter links carry the key as oauth_token, others as state; a URL without it is refused
  // before any listener is touched.
  const LoopbackRedirectListener::Profile& profile =
      IsTwitter() ? LoopbackRedirectListener::kOAuth1 : LoopbackRedirectListener::kOAuth2;
  const std::optional<std::string> key = platform::queryValue(platform::urlQuery(url), profile.key_name);
  if (!key || key->empty()) return kAuthInvalidArgument;
  bool fresh = false;
  LoopbackRedirectListener* listener = ArmedListener(SnsRoute(), *key, &fresh);
  if (!listener) return kAuthListenFailed;
  // The page must know the new port before the provider sends the browser back.
  if (fresh) port_callback_(provider_.c_str(), std::to_string(listener->port()).c_str());
  return Open(listener, url);
}

AuthComponent::Route AuthComponent::SnsRoute() const {
  Route route;
  route.provider = provider_;
  route.sns = sns_callback_;
  route.twitter = twitter_callback_;
  return route;
}

LoopbackRedirectListener* AuthComponent::ListenerFor(const Route& route, bool* fresh) {
  *fresh = false;
  // Routes compare by provider and every callback pointer, so setting new callbacks forces a new
  // listener and port.
  if (listener_ && route_ == route && !listener_->finished()) return listener_.get();
  if (listener_) {
    // Stopping with report true gives the old listener's waiting login its "cancelled" result on
    // this thread; reset then joins its thread.
    listener_->Stop(true);
    listener_.reset();
  }
  LoopbackRedirectListener::ResultHandler handler;
  const LoopbackRedirectListener::Profile* profile = &LoopbackRedirectListener::kOAuth2;
  if (route.google) {
    // Each handler copies the callback pointer and provider, so the listener thread never reads
    // this component's fields.
    handler = [callback = route.google_callback](const LoopbackRedirectListener::Result& r) {
      callback(r.code.c_str(), r.key.c_str(), r.error.c_str());
    };
  } else if (route.provider == "twitter") {
    profile = &LoopbackRedirectListener::kOAuth1;
    handler = [callback = route.twitter, provider = route.provider](const LoopbackRedirectListener::Result& r) {
      callback(provider.c_str(), r.key.c_str(), r.code.c_str(), r.error.c_str());
    };
  } else {
    handler = [callback = route.sns, provider = route.provider](const LoopbackRedirectListener::Result& r) {
      callback(r.code.c_str(), provider.c_str(), r.key.c_str(), r.error.c_str());
    };
  }
  listener_ = LoopbackRedirectListener::Start(*profile, TimeLimit(), std::move(handler), nullptr);
  if (!listener_) return nullptr;
  route_ = route;
  *fresh = true;
  return listener_.get();
}

LoopbackRedirectListener* AuthComponent::ArmedListener(const Route& route, const std::string& key, bool* fresh) {
  // The current listener may finish between the look and the arming; a new one is then made.
  for (int attempt = 0; attempt < 2; ++attempt) {
    LoopbackRedirectListener* listener = ListenerFor(route, fresh);
    if (!listener) return nullptr;
    // Arm fails only when the listener has finished; the second ListenerFor then sees it finished
    // and starts a new one, with `fresh` true.
    if (listener->Arm(key)) return listener;
  }
  return nullptr;
}

int AuthComponent::Open(LoopbackRedirectListener* listener, const std::string& url) {
  if (open_url_(url.c_str()) == 0) return kAuthOk;
  // Nothing was opened: the login never started and is not reported; its port closes now.
  listener->Stop(false);
  // Dropping the current listener joins its thread; the next social login then starts a new one
  // and, being fresh, reports its new port.
  if (listener_.get() == listener) listener_.reset();
  return kAuthOpenFailed;
}
