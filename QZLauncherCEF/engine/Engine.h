// The browser engine as the shell uses it: process entry, initialisation and shutdown, the UI
// loop and posting work to it, browsers, request contexts and the cookie store. One engine per
// process, installed with Engine::Set (the Qt engine in the launcher, the fake in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/App.h"
#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/Client.h"
#include "QZLauncherCEF/engine/CommandLine.h"
#include "QZLauncherCEF/engine/Cookies.h"
#include "QZLauncherCEF/engine/EngineTypes.h"

namespace engine {

// Cookie store. Operations complete before they return. UI thread.
class CookieManager {
 public:
  virtual ~CookieManager() = default;
  // Keeps cookies in `path` (empty: in memory); false when the engine cannot use the folder.
  virtual bool SetStoragePath(const std::string& path, bool persist_session_cookies) = 0;
  virtual void SetSupportedSchemes(const std::vector<std::string>& schemes) = 0;
  // Deletes the cookies of `url` (all when empty) named `name` (all when empty).
  virtual bool DeleteCookies(const std::string& url, const std::string& name) = 0;
  // Calls `visitor` for every cookie a request to `url` would carry (CookieMatchesUrl), HTTP-only
  // ones only with `include_http_only`, and deletes those it marks. Nothing is visited for a URL
  // that is not http(s). False when the store cannot be visited.
  virtual bool VisitUrlCookies(const std::string& url, bool include_http_only,
                               const std::shared_ptr<CookieVisitor>& visitor) {
    return false;
  }
  virtual bool FlushStore() = 0;
};

class RequestContextHandler {
 public:
  virtual ~RequestContextHandler() = default;
  // Null: the global cookie manager is used.
  virtual CookieManager* GetCookieManager() { return nullptr; }
  // Returns true when it changed `policy`.
  virtual bool OnBeforePluginLoad(const std::string& mime_type, const std::string& plugin_url,
                                  const std::string& top_origin_url, PluginPolicy& policy) {
    return false;
  }
};

// A browsing profile: cache, cookies and storage shared by the browsers made with it.
class RequestContext {
 public:
  virtual ~RequestContext() = default;
  virtual bool IsGlobal() const = 0;
  virtual std::string GetCachePath() const = 0;
  virtual std::shared_ptr<RequestContextHandler> GetHandler() const = 0;
};

using RequestContextPtr = std::shared_ptr<RequestContext>;

struct MainArgs {
  int argc = 0;
  char** argv = nullptr;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // The process-wide engine (null before one is installed). Set(nullptr) uninstalls.
  static Engine* Get();
  static void Set(Engine* engine);

  // Process entry: runs a sub-process of the engine to its end and returns its exit code, or -1
  // in the browser process, which goes on with Initialize.
  virtual int ExecuteProcess(const MainArgs& args, AppPtr app) = 0;
  virtual bool Initialize(const MainArgs& args, const EngineSettings& settings, AppPtr app) = 0;
  virtual void Shutdown() = 0;

  // The engine's UI loop; Run returns after Quit. UI thread.
  virtual void RunMessageLoop() = 0;
  virtual void QuitMessageLoop() = 0;
  // Any thread: queue `task` to run on the UI thread (in posting order).
  virtual void PostUiTask(std::function<void()> task) = 0;
  virtual void PostDelayedUiTask(std::function<void()> task, std::uint32_t delay_ms) = 0;
  virtual bool CurrentlyOnUiThread() const = 0;
  // A repeating timer on the UI thread; returns its id, 0 when the engine is not running. UI thread.
  virtual int StartUiTimer(std::uint32_t interval_ms, std::function<void()> tick) = 0;
  virtual void StopUiTimer(int timer_id) = 0;
  // Modal loops (menus, dialogs) tell the engine to keep pumping.
  virtual void SetOsModalLoop(bool modal_loop) {}

  // Creates a browser showing `url`. UI thread. Null on failure.
  virtual BrowserPtr CreateBrowser(const WindowInfo& window_info, ClientPtr client,
                                   const std::string& url, const BrowserSettings& settings,
                                   RequestContextPtr request_context) = 0;

  // A hidden native window that can parent browser windows until they get their real parent.
  // Returns 0 on failure. UI thread.
  virtual WindowHandle CreateHiddenWindow() = 0;
  virtual void DestroyHiddenWindow(WindowHandle window) = 0;

  // Request contexts. UI thread. A context with a cache path keeps its data there (contexts made
  // with one path share it); one without a cache path keeps its data with the global context.
  // Null when the engine cannot use the folder.
  virtual RequestContextPtr GetGlobalRequestContext() = 0;
  virtual RequestContextPtr CreateRequestContext(const RequestContextSettings& settings,
                                                 std::shared_ptr<RequestContextHandler> handler) = 0;
  // A context that shares the storage of `other` (cache, cookies) with a handler of its own.
  virtual RequestContextPtr CreateRequestContextSharing(const RequestContextPtr& other,
                                                        std::shared_ptr<RequestContextHandler> handler) = 0;
  virtual CookieManager* GetGlobalCookieManager() = 0;

  // Opens an http(s) URL with the desktop's handler (the user's web browser); anything else is
  // refused. False when refused or when the desktop cannot open it. UI thread.
  virtual bool OpenExternalUrl(const std::string& url) { return false; }

  // The primary screen's scale (device pixels per logical pixel, 1.0 = 96 dpi); 0 when unknown.
  // Any thread.
  virtual float GetScreenScaleFactor() const { return 0.0f; }
  // A key's state as the original platform reports it (bit 15 set = down, bit 0 set = toggled on)
  // for a Windows virtual-key code; 0 when unknown. Any thread.
  virtual std::int16_t GetKeyState(int virtual_key) const { return 0; }

  // The process's command line as the engine parsed it (after the application's additions).
  virtual CommandLine& GetGlobalCommandLine() = 0;
};

// RAII installation of an engine for a scope.
class ScopedEngine {
 public:
  explicit ScopedEngine(Engine* engine) : previous_(Engine::Get()) { Engine::Set(engine); }
  ~ScopedEngine() { Engine::Set(previous_); }
  ScopedEngine(const ScopedEngine&) = delete;
  ScopedEngine& operator=(const ScopedEngine&) = delete;

 private:
  Engine* previous_;
};

}  // namespace engine
