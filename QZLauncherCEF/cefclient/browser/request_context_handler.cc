/*
 * Lets the PDF plug-in load in every request context this handler serves.
 */
#include "QZLauncherCEF/cefclient/browser/request_context_handler.h"

namespace client {

bool RequestContextHandler::OnBeforePluginLoad(const std::string& mime_type, const std::string& plugin_url,
                                               const std::string& top_origin_url,
                                               engine::PluginPolicy& policy) {
  // A policy that already allows, or any other MIME type, is left unchanged and the answer is
  // false.
  if (policy == engine::PluginPolicy::kAllow || mime_type != "application/pdf") return false;
  policy = engine::PluginPolicy::kAllow;
  return true;
}

}  // namespace client
