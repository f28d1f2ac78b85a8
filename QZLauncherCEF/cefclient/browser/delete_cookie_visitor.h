// The cookie visitor that deletes every cookie it is shown; the social-network cookie reset and the
// social logins hand it to the cookie store for one URL. UI thread (where the store visits).
#pragma once

#include "QZLauncherCEF/engine/Cookies.h"

namespace client {

class DeleteCookieVisitor : public engine::CookieVisitor {
 public:
  // Marks the cookie for deletion and goes on.
  bool Visit(const engine::Cookie& cookie, int count, int total, bool& delete_cookie) override;

  // How many cookies it was shown (and so deleted).
  int visited() const { return visited_; }

 private:
  int visited_ = 0;
};

}  // namespace client
