// The sign-in component's interface ("QZGAuth.so", loaded at run time from the launcher's folder).
// It runs a native application's OAuth sign-in: it opens the provider's login address in the
// user's web browser, listens on 127.0.0.1 on a free port for the provider's redirect, and reports
// what the redirect carried through the host's callbacks; then it stops listening.
//
// Methods return 0 on success and a negative kAuth... code when the call was refused; a refused
// login was not started and reports nothing. Every login that was started gets exactly one result:
// the code and the login's key (its state), or an error text ("cancelled" when a newer login
// replaced it, "timeout", "no_code", or the provider's own refusal such as "access_denied"). Only a
// redirect carrying the login's key counts; one with another key is refused in the browser and
// the login goes on waiting until its time limit.
//
// Threads: the host calls the methods from one thread at a time (the launcher's UI thread); the
// address opener runs on that thread, inside Login and OpenSnsLogin. Results arrive on the
// component's listener thread, a login-port report and a "cancelled" result also on the calling
// thread. Callbacks must return quickly and never call the component.
#pragma once

extern "C" {

// Opens an http(s) address in the user's web browser; 0 when it was handed over.
typedef int (*AuthUrlOpener)(const char* url);
// Google result: (code, state, error). Texts are UTF-8 and never null.
typedef void (*AuthGoogleResultCallback)(const char* code, const char* state, const char* error);
// Social result: (code, provider, state, error).
typedef void (*AuthSnsResultCallback)(const char* code, const char* provider, const char* state, const char* error);
// Twitter result: (provider, oauth_token, oauth_verifier, error).
typedef void (*AuthTwitterResultCallback)(const char* provider, const char* token, const char* verifier,
                                          const char* error);
// Login port: (provider, port as decimal text).
typedef void (*AuthLoginPortCallback)(const char* provider, const char* port);

// What the host provides before the first login: the opener, the Google authorize endpoint and
// the time a login waits for its redirect (0: five minutes).
struct AuthComponentSettings {
  AuthUrlOpener open_url;
  const char* google_authorize_url;
  unsigned timeout_ms;
};

enum {
  kAuthOk = 0,
  kAuthInvalidArgument = -1,  // a missing text, or a login address that is not http(s) or has no state
  kAuthNotConfigured = -2,    // no opener or no Google authorize endpoint
  kAuthNoCallback = -3,       // the login's callbacks were not set
  kAuthListenFailed = -4,     // no loopback port could be had
  kAuthOpenFailed = -5,       // the opener did not take the address
};

#define QZ_AUTH_EXPORT __attribute__((visibility("default")))

// Copies the settings (texts included).
QZ_AUTH_EXPORT int AuthComponentConfigure(const AuthComponentSettings* settings);
// Google login: opens the authorize endpoint with the client id, the loopback redirect address,
// the "openid email" scope and `state` (a random one when empty); `client_secret` is not used here.
QZ_AUTH_EXPORT int AuthComponentLogin(const char* client_id, const char* client_secret, const char* state);
// Social login: opens `url` (http(s), its "state", for Twitter its "oauth_token", is the login's key)
// and waits on the port the social callbacks reported.
QZ_AUTH_EXPORT int AuthComponentOpenSnsLogin(const char* url);
QZ_AUTH_EXPORT int AuthComponentSetGoogleCallback(AuthGoogleResultCallback callback);
// The social callbacks for `provider` (results of "twitter" go to the Twitter callback): makes the
// loopback listener ready and reports its port through `port`. `home_url`, the provider's home page,
// is taken for the call's shape; this component does not need it.
QZ_AUTH_EXPORT int AuthComponentSetSnsCallbacks(AuthSnsResultCallback sns, AuthTwitterResultCallback twitter,
                                                AuthLoginPortCallback port, const char* provider,
                                                const char* home_url);

}  // extern "C"
