// The launcher's renderer-side delegate: it carries the page's query channel (cefQuery and
// cefQueryCancel) and tells the browser process when the focused node's editability changes, with
// the message "ClientRenderer.FocusedNodeChanged" (one boolean: editable). Renderer main thread.
#pragma once

#include <memory>

#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/engine/RendererQueryRouter.h"

namespace client {
namespace renderer {

inline constexpr const char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

class ClientRenderer : public ClientAppRenderer::Delegate {
 public:
  ClientRenderer() = default;

  void OnWebKitInitialized(ClientAppRenderer& app) override;
  void OnContextCreated(ClientAppRenderer& app, engine::BrowserPtr browser,
                        engine::FramePtr frame) override;
  void OnContextReleased(ClientAppRenderer& app, engine::BrowserPtr browser,
                         engine::FramePtr frame) override;
  void OnFocusedNodeChanged(ClientAppRenderer& app, engine::BrowserPtr browser,
                            engine::FramePtr frame, const engine::DomNode* node) override;
  bool OnProcessMessageReceived(ClientAppRenderer& app, engine::BrowserPtr browser,
                                engine::ProcessId source,
                                const engine::ProcessMessage& message) override;

  engine::RendererQueryRouter* message_router() const { return message_router_.get(); }

 private:
  bool last_node_is_editable_ = false;
  std::unique_ptr<engine::RendererQueryRouter> message_router_;
};

// Adds the launcher's renderer delegates.
void CreateDelegates(ClientAppRenderer::DelegateSet& delegates);

}  // namespace renderer
}  // namespace client
