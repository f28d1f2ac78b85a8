// Cookies as the shell sees them, the visitor the cookie store calls for each cookie of a URL,
// and the rule that decides which cookies belong to a URL. Pure values and functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

struct Cookie {
  std::string name;
  std::string value;
  // A domain cookie's domain starts with '.' (it is sent to every host below it); a host-only
  // cookie's domain is its host.
  std::string domain;
  std::string path;
  bool secure = false;
  bool httponly = false;
};

// Called by CookieManager::VisitUrlCookies once per cookie, on the thread that visits.
class CookieVisitor {
 public:
  virtual ~CookieVisitor() = default;
  // `count` is the cookie's position from 0 among `total`; set `delete_cookie` to delete the
  // cookie. False stops the visit.
  virtual bool Visit(const Cookie& cookie, int count, int total, bool& delete_cookie) = 0;
};

// Whether a request to `url` carries `cookie`: the URL is http or https with a host, the host
// matches the cookie's domain (exactly for a host-only cookie, or as the domain or a host below
// it for a domain cookie; case-insensitive), the path lies at or below the cookie's path, and a
// secure cookie goes only over https.
bool CookieMatchesUrl(const Cookie& cookie, const std::string& url);

// The visit of CookieManager::VisitUrlCookies over a store's `cookies`: calls `visitor` for each
// cookie that matches `url` (HTTP-only ones only with `include_http_only`), in store order, until
// it returns false. Returns the positions in `cookies` of those it marked for deletion.
std::vector<std::size_t> VisitMatchingCookies(const std::vector<Cookie>& cookies, const std::string& url,
                                              bool include_http_only, CookieVisitor& visitor);

}  // namespace engine
