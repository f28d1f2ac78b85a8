/*
 * Counts live script contexts per browser id: each created context adds one to its browser's
 * count, each release takes one off and drops the entry at zero. Incoming messages are claimed
 * only when they come from the browser process and carry the router's name prefix.
 */
#include "QZLauncherCEF/engine/RendererQueryRouter.h"

namespace engine {

void RendererQueryRouter::OnContextCreated(const BrowserPtr& browser, const FramePtr& frame) {
  if (!browser) return;
  ++contexts_[browser->GetIdentifier()];
}

void RendererQueryRouter::OnContextReleased(const BrowserPtr& browser, const FramePtr& frame) {
  if (!browser) return;
  auto it = contexts_.find(browser->GetIdentifier());
  if (it == contexts_.end()) return;
  // A release with no matching create is ignored, and an entry never stays at zero or below.
  if (--it->second <= 0) contexts_.erase(it);
}

bool RendererQueryRouter::OnProcessMessageReceived(const BrowserPtr& browser, ProcessId source,
                                                   const ProcessMessage& message) {
  if (source != ProcessId::kBrowser) return false;
  // rfind starting at position 0 can match only at the start, so this is a prefix test.
  return message.name.rfind(MessagePrefix(), 0) == 0;
}

int RendererQueryRouter::GetContextCount(const BrowserPtr& browser) const {
  if (!browser) return 0;
  auto it = contexts_.find(browser->GetIdentifier());
  return it == contexts_.end() ? 0 : it->second;
}

}  // namespace engine
