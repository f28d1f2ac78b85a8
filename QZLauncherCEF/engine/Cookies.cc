/*
 * Decides which cookies a request URL carries by splitting the URL into scheme, host and path and
 * matching them against each cookie's secure flag, domain and path, then drives a visitor over the
 * matches. VisitMatchingCookies only reports positions to delete; the cookies vector is left as it
 * is.
 */
#include "QZLauncherCEF/engine/Cookies.h"

#include <string_view>

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace engine {

namespace {

// path views into the URL string, so the parts must not outlive it.
struct UrlParts {
  bool https = false;
  std::string host;  // lower case, without port or brackets
  std::string_view path;  // into the URL; "/" when the URL has none
};

// Only http(s) URLs with a host give parts.
bool SplitWebUrl(const std::string& url, UrlParts& parts) {
  if (!IsWebUrl(url)) return false;
  const std::string origin = OriginOf(url);  // "scheme://host[:port]", lower case
  const size_t scheme_end = origin.find("://");
  parts.https = origin.compare(0, scheme_end, "https") == 0;
  std::string authority = origin.substr(scheme_end + 3);
  // A bracketed host is taken up to and including ']', so the colons inside it are not read as a
  // port separator.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    parts.host = authority.substr(0, close == std::string::npos ? authority.size() : close + 1);
  } else {
    parts.host = authority.substr(0, authority.find(':'));
  }
  if (parts.host.empty()) return false;

  const std::string_view text(url);
  const size_t path_start = text.find_first_of("/?#", text.find("://") + 3);
  if (path_start == std::string_view::npos || text[path_start] != '/') {
    parts.path = "/";
  } else {
    parts.path = text.substr(path_start, text.find_first_of("?#", path_start) - path_start);
  }
  return true;
}

bool DomainMatches(std::string_view host, const std::string& cookie_domain) {
  const std::string lower = LowerAscii(cookie_domain);
  std::string_view domain(lower);
  // The host arrives lower case and the domain is lowered here. ".example.com" rejects
  // "badexample.com" because the character before the suffix must be '.'.
  if (domain.empty()) return false;
  if (domain[0] != '.') return host == domain;
  domain.remove_prefix(1);
  if (domain.empty()) return false;
  if (host == domain) return true;
  // A host below the domain: "www.example.com" for ".example.com".
  return host.size() > domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(std::string_view path, const std::string& cookie_path) {
  if (cookie_path.empty() || cookie_path == "/") return true;
  if (path.substr(0, cookie_path.size()) != cookie_path) return false;
  // A boundary must follow the prefix: cookie path "/foo" matches "/foo" and "/foo/bar" but not
  // "/foobar", while "/foo/" matches "/foo/bar".
  return path.size() == cookie_path.size() || cookie_path.back() == '/' || path[cookie_path.size()] == '/';
}

}  // namespace

bool CookieMatchesUrl(const Cookie& cookie, const std::string& url) {
  UrlParts parts;
  if (!SplitWebUrl(url, parts)) return false;
  if (cookie.secure && !parts.https) return false;
  return DomainMatches(parts.host, cookie.domain) && PathMatches(parts.path, cookie.path);
}

std::vector<std::size_t> VisitMatchingCookies(const std::vector<Cookie>& cookies, const std::string& url,
                                              bool include_http_only, CookieVisitor& visitor) {
  std::vector<std::size_t> matching;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    if ((include_http_only || !cookies[i].httponly) && CookieMatchesUrl(cookies[i], url)) matching.push_back(i);
  }
  std::vector<std::size_t> doomed;
  const int total = static_cast<int>(matching.size());
  for (int count = 0; count < total; ++count) {
    bool delete_cookie = false;
    const bool go_on = visitor.Visit(cookies[matching[count]], count, total, delete_cookie);
    // A deletion counts even when the same Visit call also stops the visit; positions come out in
    // ascending order.
    if (delete_cookie) doomed.push_back(matching[count]);
    if (!go_on) break;
  }
  return doomed;
}

}  // namespace engine
