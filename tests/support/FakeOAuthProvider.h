// A sign-in provider on loopback for the login tests, and the web browser that visits it.
//
// "/authorize" takes an OAuth 2 authorization request and sends the browser back to its
// redirect_uri with a code and its state, or as the mode says: with a refusal
// (error=access_denied and the state), with another state, or not at all (the user never signs in:
// 404). "/twitter/authenticate" does the same for an OAuth 1 request token ("oauth_token"): it
// sends the browser to the forward port with the token and a verifier ("denied=<token>" when
// refused), since Twitter keeps the callback address on its side. "/Member/OAuth/VOauth2CallBack"
// (and the same path below each folder given to addLauncherSite) stands for the launcher's web
// site: it forwards the browser, with the query as it came, to the loopback port set with
// setForwardPort. Every request is recorded by the server.
// Thread rules: configure from the test thread; the pages answer on the server's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "tests/support/LocalHttpServer.h"

namespace qztest {

class FakeOAuthProvider {
 public:
  enum class Mode { kGrant, kDeny, kWrongState, kNoAnswer };

  FakeOAuthProvider();
  FakeOAuthProvider(const FakeOAuthProvider&) = delete;
  FakeOAuthProvider& operator=(const FakeOAuthProvider&) = delete;

  std::string baseUrl() const { return _server.baseUrl(); }
  std::string authorizeUrl() const { return baseUrl() + "/authorize"; }
  std::string twitterUrl(const std::string& token) const;
  LocalHttpServer& server() { return _server; }

  void setMode(Mode mode) { _mode = mode; }
  // The code (and Twitter verifier) granted; "code-4711" unless set.
  void setCode(const std::string& code);
  // Where the launcher site and the Twitter page send the browser.
  void setForwardPort(std::uint16_t port) { _forwardPort = port; }
  // One more launcher site, in the folder `folder` ("/alpha") of this server.
  void addLauncherSite(const std::string& folder);

 private:
  std::string code() const;
  std::string forwardAddress() const;

  std::atomic<Mode> _mode{Mode::kGrant};
  std::atomic<std::uint16_t> _forwardPort{0};
  mutable std::mutex _mutex;
  std::string _code = "code-4711";
  // Last: its threads, which read the fields above, end first.
  LocalHttpServer _server;
};

// What a web browser ends on after following an address's redirects (http only, at most 10).
struct BrowserVisit {
  long status = 0;        // of the last answer; 0 when none came
  std::string url;        // the last address visited
  std::string body;
  std::string error;      // the transfer's error text, empty when an answer came
};
BrowserVisit visitInBrowser(const std::string& url);

}  // namespace qztest
