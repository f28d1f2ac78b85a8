/*
 * Every cookie the store shows is flagged deleted and counted. `count` and `total` go unused.
 */
#include "QZLauncherCEF/cefclient/browser/delete_cookie_visitor.h"

namespace client {

bool DeleteCookieVisitor::Visit(const engine::Cookie& cookie, int count, int total, bool& delete_cookie) {
  delete_cookie = true;
  ++visited_;
  return true;
}

}  // namespace client
