/*
 * Implements the loopback sign-in pages as redirect handlers on the owned server, and a curl-based
 * browser that follows them. Each handler reads the mode, the code and the forward port when a
 * request arrives, so a test may change them between visits. The empty string a handler returns in
 * kNoAnswer is the case the header describes as never signing in.
 */
#include "tests/support/FakeOAuthProvider.h"

#include <curl/curl.h>

#include <optional>

#include "Platform/UrlQuery.h"

namespace qztest {

namespace {

// A missing parameter reads as empty, so a request without redirect_uri or state still gets an
// answer, built from empty strings.
std::string Param(const HttpRequestRecord& request, const char* name) {
  return platform::queryValue(request.query, name).value_or("");
}

std::string WithQuery(const std::string& address, const std::string& query) {
  return address + (address.find('?') == std::string::npos ? "?" : "&") + query;
}

// curl write callback: appends each chunk to the string given as WRITEDATA and returns the full
// byte count, which curl takes as success; any other count makes curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

FakeOAuthProvider::FakeOAuthProvider() {
  // The state goes back percent-encoded as it came, so a client comparing it with its own sees
  // kWrongState's "forged-" prefix as a mismatch.
  _server.setRedirect("/authorize", [this](const HttpRequestRecord& request) -> std::string {
    const std::string redirect = Param(request, "redirect_uri");
    const std::string state = Param(request, "state");
    switch (_mode.load()) {
      case Mode::kGrant:
        return WithQuery(redirect, "code=" + platform::percentEncode(code()) + "&state=" + platform::percentEncode(state));
      case Mode::kDeny:
        return WithQuery(redirect, "error=access_denied&state=" + platform::percentEncode(state));
      case Mode::kWrongState:
        return WithQuery(redirect, "code=" + platform::percentEncode(code()) + "&state=forged-" +
                                       platform::percentEncode(state));
      case Mode::kNoAnswer:
        break;
    }
    return std::string();
  });
  // This page ignores any callback in the request and sends the browser only to forwardAddress(),
  // so setForwardPort must be called before a test visits it.
  _server.setRedirect("/twitter/authenticate", [this](const HttpRequestRecord& request) -> std::string {
    const std::string token = platform::percentEncode(Param(request, "oauth_token"));
    switch (_mode.load()) {
      case Mode::kGrant:
        return WithQuery(forwardAddress(), "oauth_token=" + token + "&oauth_verifier=" + platform::percentEncode(code()));
      case Mode::kDeny:
        return WithQuery(forwardAddress(), "denied=" + token);
      case Mode::kWrongState:
        // The token is replaced rather than prefixed, so the client gets back a token it never
        // issued.
        return WithQuery(forwardAddress(), "oauth_token=forged&oauth_verifier=" + platform::percentEncode(code()));
      case Mode::kNoAnswer:
        break;
    }
    return std::string();
  });
  // The launcher site at the root; addLauncherSite("/alpha") later adds
  // "/alpha/Member/OAuth/VOauth2CallBack" beside it.
  addLauncherSite("");
}

void FakeOAuthProvider::addLauncherSite(const std::string& folder) {
  // The query is forwarded as it came, so codes and states keep the encoding the provider gave
  // them.
  _server.setRedirect(folder + "/Member/OAuth/VOauth2CallBack", [this](const HttpRequestRecord& request) {
    return WithQuery(forwardAddress(), request.query);
  });
}

std::string FakeOAuthProvider::twitterUrl(const std::string& token) const {
  return baseUrl() + "/twitter/authenticate?oauth_token=" + platform::percentEncode(token);
}

// _code needs the mutex because handlers read it on the server's threads; mode and port are
// atomics for the same reason.
void FakeOAuthProvider::setCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(_mutex);
  _code = code;
}

std::string FakeOAuthProvider::code() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _code;
}

std::string FakeOAuthProvider::forwardAddress() const {
  return "http://127.0.0.1:" + std::to_string(_forwardPort.load()) + "/";
}

// Follows at most 10 redirects over plain http only, bypassing any proxy, within 10 seconds;
// status and last address are read even when the transfer fails, so a test can see where the
// browser stopped.
BrowserVisit visitInBrowser(const std::string& url) {
  BrowserVisit visit;
  CURL* curl = curl_easy_init();
  if (!curl) {
    visit.error = "no curl handle";
    return visit;
  }
  // curl writes its detailed message here; when it stays empty the generic text for the result
  // code is used instead.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &visit.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &visit.status);
  char* last = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last) visit.url = last;
  if (result != CURLE_OK) visit.error = error[0] ? error : curl_easy_strerror(result);
  curl_easy_cleanup(curl);
  return visit;
}

}  // namespace qztest
