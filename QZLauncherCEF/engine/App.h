// The application object a process hands to the engine, and the per-process hooks it offers.
// The engine calls the browser-process hooks on its UI thread and the render-process hooks on the
// renderer's main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/CommandLine.h"
#include "QZLauncherCEF/engine/EngineTypes.h"
#include "QZLauncherCEF/engine/ScriptExtension.h"

namespace engine {

class SchemeRegistrar {
 public:
  virtual ~SchemeRegistrar() = default;
  virtual bool AddCustomScheme(const std::string& scheme_name, bool is_standard, bool is_local,
                               bool is_display_isolated) = 0;
};

class BrowserProcessHandler {
 public:
  virtual ~BrowserProcessHandler() = default;
  // The engine's global context exists (cookie store, request contexts).
  virtual void OnContextInitialized() {}
};

// A node of the page's document as far as the shell cares about it.
struct DomNode {
  bool is_editable = false;
};

// Exception details passed to OnUncaughtException.
struct ScriptException {
  std::string message;
  std::string script_url;
  int line = 0;
};

// A browser's loads as the renderer side sees them: the loading state, then for the main frame
// the start, and the end or the error. Renderer main thread.
class LoadHandler {
 public:
  virtual ~LoadHandler() = default;
  virtual void OnLoadingStateChange(BrowserPtr browser, bool is_loading, bool can_go_back,
                                    bool can_go_forward) {}
  virtual void OnLoadStart(BrowserPtr browser, FramePtr frame) {}
  // `http_status_code` is 0 where the engine does not know it.
  virtual void OnLoadEnd(BrowserPtr browser, FramePtr frame, int http_status_code) {}
  virtual void OnLoadError(BrowserPtr browser, FramePtr frame, int error_code, const std::string& error_text,
                           const std::string& failed_url) {}
};

class RenderProcessHandler {
 public:
  virtual ~RenderProcessHandler() = default;
  virtual void OnRenderThreadCreated() {}
  virtual void OnWebKitInitialized() {}
  virtual void OnBrowserCreated(BrowserPtr browser) {}
  virtual void OnBrowserDestroyed(BrowserPtr browser) {}
  // Where the load events of every browser go; none by default. Asked for each event.
  virtual std::shared_ptr<LoadHandler> GetLoadHandler() { return nullptr; }
  // Returns true to cancel the navigation.
  virtual bool OnBeforeNavigation(BrowserPtr browser, FramePtr frame, const std::string& url,
                                  bool is_redirect) {
    return false;
  }
  // A script context (one document of a frame) was created or released.
  virtual void OnContextCreated(BrowserPtr browser, FramePtr frame) {}
  virtual void OnContextReleased(BrowserPtr browser, FramePtr frame) {}
  virtual void OnUncaughtException(BrowserPtr browser, FramePtr frame,
                                   const ScriptException& exception) {}
  // `node` is null when the focus left every node.
  virtual void OnFocusedNodeChanged(BrowserPtr browser, FramePtr frame, const DomNode* node) {}
  virtual bool OnProcessMessageReceived(BrowserPtr browser, ProcessId source,
                                        const ProcessMessage& message) {
    return false;
  }
  // Scripts to run in every new script context of the pages whose origin the browser's query
  // router allows (ScriptExtension.h). Asked once per browser, after its client's OnAfterCreated.
  virtual std::vector<ScriptExtension> GetScriptExtensions() { return {}; }
};

class App {
 public:
  virtual ~App() = default;
  // `process_type` is empty in the browser process. The application may add switches.
  virtual void OnBeforeCommandLineProcessing(const std::string& process_type,
                                             CommandLine& command_line) {}
  virtual void OnRegisterCustomSchemes(SchemeRegistrar& registrar) {}
  virtual BrowserProcessHandler* GetBrowserProcessHandler() { return nullptr; }
  virtual RenderProcessHandler* GetRenderProcessHandler() { return nullptr; }
};

using AppPtr = std::shared_ptr<App>;

}  // namespace engine
