// The handler of every request context the root window manager makes: cookies stay in the global
// store, and PDF documents may always load their viewer. Engine UI thread.
#pragma once

#include <string>

#include "QZLauncherCEF/engine/Engine.h"

namespace client {

class RequestContextHandler : public engine::RequestContextHandler {
 public:
  RequestContextHandler() = default;

  // None: the global cookie manager is used.
  engine::CookieManager* GetCookieManager() override { return nullptr; }
  // Allows the plug-in of "application/pdf" (true when it changed the policy).
  bool OnBeforePluginLoad(const std::string& mime_type, const std::string& plugin_url,
                          const std::string& top_origin_url, engine::PluginPolicy& policy) override;
};

}  // namespace client
