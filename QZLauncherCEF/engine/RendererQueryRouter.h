// The renderer side of the page's query channel: it defines the page functions (cefQuery and
// cefQueryCancel by default) in every script context of the frames it is told about, and claims
// the process messages that carry the browser side's answers. The engine implementation supplies
// the actual channel; this object keeps the per-context bookkeeping the renderer hooks drive.
// Renderer main thread only.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/QueryRouter.h"

namespace engine {

class RendererQueryRouter {
 public:
  explicit RendererQueryRouter(QueryRouterConfig config = {}) : config_(std::move(config)) {}

  const QueryRouterConfig& GetConfig() const { return config_; }

  void OnContextCreated(const BrowserPtr& browser, const FramePtr& frame);
  void OnContextReleased(const BrowserPtr& browser, const FramePtr& frame);
  // Claims the messages named after the query function (its answers and cancels).
  bool OnProcessMessageReceived(const BrowserPtr& browser, ProcessId source,
                                const ProcessMessage& message);

  // Script contexts the router serves for one browser.
  int GetContextCount(const BrowserPtr& browser) const;
  // Name prefix of the process messages the router owns.
  std::string MessagePrefix() const { return config_.js_query_function + "Msg"; }

 private:
  QueryRouterConfig config_;
  std::map<int, int> contexts_;  // browser id -> live contexts
};

}  // namespace engine
