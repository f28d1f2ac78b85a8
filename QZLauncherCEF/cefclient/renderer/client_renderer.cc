/*
 * Holds the renderer half of the page query router and tells the browser process when the focused
 * node's editability changes. The router exists only after OnWebKitInitialized, so the context and
 * message callbacks skip it until then.
 */
#include "QZLauncherCEF/cefclient/renderer/client_renderer.h"

namespace client {
namespace renderer {

void ClientRenderer::OnWebKitInitialized(ClientAppRenderer& app) {
  // The default configuration: the page functions cefQuery and cefQueryCancel.
  message_router_ = std::make_unique<engine::RendererQueryRouter>();
}

void ClientRenderer::OnContextCreated(ClientAppRenderer& app, engine::BrowserPtr browser,
                                      engine::FramePtr frame) {
  if (message_router_) message_router_->OnContextCreated(browser, frame);
}

void ClientRenderer::OnContextReleased(ClientAppRenderer& app, engine::BrowserPtr browser,
                                       engine::FramePtr frame) {
  if (message_router_) message_router_->OnContextReleased(browser, frame);
}

void ClientRenderer::OnFocusedNodeChanged(ClientAppRenderer& app, engine::BrowserPtr browser,
                                          engine::FramePtr frame, const engine::DomNode* node) {
  const bool is_editable = node != nullptr && node->is_editable;
  // Only a change is sent: moving focus from one editable field to another sends nothing. The flag
  // starts false, so a first non-editable node sends nothing either.
  if (is_editable == last_node_is_editable_) return;
  last_node_is_editable_ = is_editable;
  // The flag is updated even without a browser, so that change is never sent later.
  if (!browser) return;
  engine::ProcessMessage message;
  message.name = kFocusedNodeChangedMessage;
  message.arguments.emplace_back(is_editable);
  browser->SendProcessMessage(engine::ProcessId::kBrowser, message);
}

bool ClientRenderer::OnProcessMessageReceived(ClientAppRenderer& app, engine::BrowserPtr browser,
                                              engine::ProcessId source,
                                              const engine::ProcessMessage& message) {
  // Without the router no message is handled here, and it passes on to later delegates.
  return message_router_ && message_router_->OnProcessMessageReceived(browser, source, message);
}

void CreateDelegates(ClientAppRenderer::DelegateSet& delegates) {
  delegates.push_back(std::make_shared<ClientRenderer>());
}

}  // namespace renderer
}  // namespace client
