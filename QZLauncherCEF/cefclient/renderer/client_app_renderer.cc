/*
 * Sends each render-process callback to a list of delegates, passing itself first. Notifications
 * go to every delegate in list order. GetLoadHandler, OnBeforeNavigation and
 * OnProcessMessageReceived stop at the first delegate that gives a handler or returns true, so
 * earlier delegates take precedence. The default constructor fills the list through
 * CreateDelegates.
 */
#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"

#include "QZLauncherCEF/cefclient/renderer/client_renderer.h"
#include "QZLauncherCEF/cefclient/renderer/perf_test_delegate.h"

namespace client {

// The delegate list is set only at construction; no member adds or removes delegates afterwards.
ClientAppRenderer::ClientAppRenderer() { CreateDelegates(delegates_); }

ClientAppRenderer::ClientAppRenderer(DelegateSet delegates) : delegates_(std::move(delegates)) {}

void ClientAppRenderer::CreateDelegates(DelegateSet& delegates) {
  // This order matters for the first-wins calls: ClientRenderer's delegates come before
  // PerfTestDelegate.
  renderer::CreateDelegates(delegates);
  delegates.push_back(std::make_shared<renderer::PerfTestDelegate>());
}

void ClientAppRenderer::OnRenderThreadCreated() {
  for (auto& d : delegates_) d->OnRenderThreadCreated(*this);
}

void ClientAppRenderer::OnWebKitInitialized() {
  for (auto& d : delegates_) d->OnWebKitInitialized(*this);
}

void ClientAppRenderer::OnBrowserCreated(engine::BrowserPtr browser) {
  for (auto& d : delegates_) d->OnBrowserCreated(*this, browser);
}

void ClientAppRenderer::OnBrowserDestroyed(engine::BrowserPtr browser) {
  for (auto& d : delegates_) d->OnBrowserDestroyed(*this, browser);
}

std::shared_ptr<engine::LoadHandler> ClientAppRenderer::GetLoadHandler() {
  for (auto& d : delegates_) {
    // The first non-null handler wins, and later delegates are not asked.
    if (auto handler = d->GetLoadHandler(*this)) return handler;
  }
  return nullptr;
}

bool ClientAppRenderer::OnBeforeNavigation(engine::BrowserPtr browser, engine::FramePtr frame,
                                           const std::string& url, bool is_redirect) {
  for (auto& d : delegates_) {
    // Stops at the first delegate that handles the navigation; the rest are not called.
    if (d->OnBeforeNavigation(*this, browser, frame, url, is_redirect)) return true;
  }
  return false;
}

void ClientAppRenderer::OnContextCreated(engine::BrowserPtr browser, engine::FramePtr frame) {
  for (auto& d : delegates_) d->OnContextCreated(*this, browser, frame);
}

void ClientAppRenderer::OnContextReleased(engine::BrowserPtr browser, engine::FramePtr frame) {
  for (auto& d : delegates_) d->OnContextReleased(*this, browser, frame);
}

void ClientAppRenderer::OnUncaughtException(engine::BrowserPtr browser, engine::FramePtr frame,
                                            const engine::ScriptException& exception) {
  for (auto& d : delegates_) d->OnUncaughtException(*this, browser, frame, exception);
}

void ClientAppRenderer::OnFocusedNodeChanged(engine::BrowserPtr browser, engine::FramePtr frame,
                                             const engine::DomNode* node) {
  for (auto& d : delegates_) d->OnFocusedNodeChanged(*this, browser, frame, node);
}

bool ClientAppRenderer::OnProcessMessageReceived(engine::BrowserPtr browser,
                                                 engine::ProcessId source,
                                                 const engine::ProcessMessage& message) {
  for (auto& d : delegates_) {
    // A message is handled by at most one delegate, and the first one to claim it wins.
    if (d->OnProcessMessageReceived(*this, browser, source, message)) return true;
  }
  return false;
}

std::vector<engine::ScriptExtension> ClientAppRenderer::GetScriptExtensions() {
  std::vector<engine::ScriptExtension> extensions;
  // Each delegate appends to the same vector, so extensions come in delegate order. With the
  // default delegates, ClientRenderer adds none and PerfTestDelegate adds one.
  for (auto& d : delegates_) d->GetScriptExtensions(*this, extensions);
  return extensions;
}

}  // namespace client
