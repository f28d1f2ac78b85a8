// The library's exports: each forwards to the one component.
#include "StandIns/auth/AuthComponent.h"
#include "StandIns/auth/AuthComponentApi.h"

extern "C" {

// The component's integer result is passed back unchanged, and the settings pointer is handed on
// as given.
int AuthComponentConfigure(const AuthComponentSettings* settings) { return AuthComponent::Get().Configure(settings); }

int AuthComponentLogin(const char* client_id, const char* client_secret, const char* state) {
  return AuthComponent::Get().Login(client_id, client_secret, state);
}

int AuthComponentOpenSnsLogin(const char* url) { return AuthComponent::Get().OpenSnsLogin(url); }

int AuthComponentSetGoogleCallback(AuthGoogleResultCallback callback) {
  return AuthComponent::Get().SetGoogleCallback(callback);
}

// All three callbacks and both strings reach the component in one call, so they are set together
// rather than one at a time.
int AuthComponentSetSnsCallbacks(AuthSnsResultCallback sns, AuthTwitterResultCallback twitter,
                                 AuthLoginPortCallback port, const char* provider, const char* home_url) {
  return AuthComponent::Get().SetSnsCallbacks(sns, twitter, port, provider, home_url);
}

}  // extern "C"
