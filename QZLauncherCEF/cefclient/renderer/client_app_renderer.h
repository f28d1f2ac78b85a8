// The renderer side's application object: it passes every render-process event to its delegates
// in order (the application first, then the event's arguments). Renderer main thread.
#pragma once

#include <memory>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/client_app.h"

namespace client {

class ClientAppRenderer : public ClientApp, public engine::RenderProcessHandler {
 public:
  // One renderer-side feature. Every event does nothing by default.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnRenderThreadCreated(ClientAppRenderer& app) {}
    virtual void OnWebKitInitialized(ClientAppRenderer& app) {}
    virtual void OnBrowserCreated(ClientAppRenderer& app, engine::BrowserPtr browser) {}
    virtual void OnBrowserDestroyed(ClientAppRenderer& app, engine::BrowserPtr browser) {}
    virtual std::shared_ptr<engine::LoadHandler> GetLoadHandler(ClientAppRenderer& app) { return nullptr; }
    virtual bool OnBeforeNavigation(ClientAppRenderer& app, engine::BrowserPtr browser,
                                    engine::FramePtr frame, const std::string& url,
                                    bool is_redirect) {
      return false;
    }
    virtual void OnContextCreated(ClientAppRenderer& app, engine::BrowserPtr browser,
                                  engine::FramePtr frame) {}
    virtual void OnContextReleased(ClientAppRenderer& app, engine::BrowserPtr browser,
                                   engine::FramePtr frame) {}
    virtual void OnUncaughtException(ClientAppRenderer& app, engine::BrowserPtr browser,
                                     engine::FramePtr frame, const engine::ScriptException& e) {}
    virtual void OnFocusedNodeChanged(ClientAppRenderer& app, engine::BrowserPtr browser,
                                      engine::FramePtr frame, const engine::DomNode* node) {}
    virtual bool OnProcessMessageReceived(ClientAppRenderer& app, engine::BrowserPtr browser,
                                          engine::ProcessId source,
                                          const engine::ProcessMessage& message) {
      return false;
    }
    // Adds the scripts the engine runs in every new script context of the launcher's own pages.
    virtual void GetScriptExtensions(ClientAppRenderer& app,
                                     std::vector<engine::ScriptExtension>& extensions) {}
  };
  using DelegateSet = std::vector<std::shared_ptr<Delegate>>;

  // The launcher's delegates: ClientRenderer, then PerfTestDelegate.
  ClientAppRenderer();
  // Given delegates, in this order.
  explicit ClientAppRenderer(DelegateSet delegates);

  engine::RenderProcessHandler* GetRenderProcessHandler() override { return this; }

  void OnRenderThreadCreated() override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(engine::BrowserPtr browser) override;
  void OnBrowserDestroyed(engine::BrowserPtr browser) override;
  // The first delegate's that gives one; none when no delegate does.
  std::shared_ptr<engine::LoadHandler> GetLoadHandler() override;
  bool OnBeforeNavigation(engine::BrowserPtr browser, engine::FramePtr frame,
                          const std::string& url, bool is_redirect) override;
  void OnContextCreated(engine::BrowserPtr browser, engine::FramePtr frame) override;
  void OnContextReleased(engine::BrowserPtr browser, engine::FramePtr frame) override;
  void OnUncaughtException(engine::BrowserPtr browser, engine::FramePtr frame,
                           const engine::ScriptException& exception) override;
  void OnFocusedNodeChanged(engine::BrowserPtr browser, engine::FramePtr frame,
                            const engine::DomNode* node) override;
  bool OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source,
                                const engine::ProcessMessage& message) override;
  // Every delegate's, in order.
  std::vector<engine::ScriptExtension> GetScriptExtensions() override;

  const DelegateSet& delegates() const { return delegates_; }

  // Adds the launcher's delegates to `delegates`.
  static void CreateDelegates(DelegateSet& delegates);

 private:
  DelegateSet delegates_;
};

}  // namespace client
