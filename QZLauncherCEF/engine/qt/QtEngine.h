// The browser engine on Qt 6 WebEngine: QApplication and its event loop are the UI thread and
// loop; every browser is a QWebEngineView in a top-level window; the page functions cefQuery and
// cefQueryCancel are defined by a script injected at document creation into the main world and
// talk to the browser side over QWebChannel. Qt runs its own helper processes, so the renderer-side
// hooks of the application given with SetRendererApp run in this process, driven by the page's
// load events and by focus reports of the injected script.
//
// Storage: the global request context is a named, disk-based profile (Qt's default profile keeps
// nothing); "cache_path" of the settings is its cache and storage folder until the cookie store
// is pointed elsewhere (CookieManager::SetStoragePath, before the first browser). A request
// context with a cache path gets a disk-based profile of its own for that folder; one without
// keeps its data in the global profile. Custom schemes of the application are registered with
// Qt before the QApplication is made.
//
// Per browser: the PDF viewer (a plug-in) is on only when the request context's handler allows
// "application/pdf" (asked once, at creation); a download the client wants asked about opens the
// desktop's save dialog on the proposed path; a browser that disables cursor changes keeps its
// window's cursor; the renderer side's load handler gets the main frame's load events, a failure
// with the engine's own error as the client's OnLoadError gets it (the generic -2 "Failed to load"
// only where the engine gave none).
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/engine/qt/QtKeyState.h"

class QApplication;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace engine {

class QtBrowser;
class QtCookieManager;

// True on a Qt platform that shows windows to a user (not "offscreen" or "minimal"); false while
// there is no application.
bool HasDisplay();

class QtEngine : public Engine {
 public:
  // Installs itself as the process-wide engine; the destructor shuts down and uninstalls.
  QtEngine();
  ~QtEngine() override;

  // The renderer-side application (its RenderProcessHandler gets the render events).
  void SetRendererApp(AppPtr app) { renderer_app_ = std::move(app); }

  int ExecuteProcess(const MainArgs& args, AppPtr app) override;
  bool Initialize(const MainArgs& args, const EngineSettings& settings, AppPtr app) override;
  void Shutdown() override;

  void RunMessageLoop() override;
  void QuitMessageLoop() override;
  void PostUiTask(std::function<void()> task) override;
  void PostDelayedUiTask(std::function<void()> task, std::uint32_t delay_ms) override;
  bool CurrentlyOnUiThread() const override;
  int StartUiTimer(std::uint32_t interval_ms, std::function<void()> tick) override;
  void StopUiTimer(int timer_id) override;

  BrowserPtr CreateBrowser(const WindowInfo& window_info, ClientPtr client, const std::string& url,
                           const BrowserSettings& settings, RequestContextPtr context) override;
  WindowHandle CreateHiddenWindow() override;
  void DestroyHiddenWindow(WindowHandle window) override;

  RequestContextPtr GetGlobalRequestContext() override;
  RequestContextPtr CreateRequestContext(const RequestContextSettings& settings,
                                         std::shared_ptr<RequestContextHandler> handler) override;
  RequestContextPtr CreateRequestContextSharing(const RequestContextPtr& other,
                                                std::shared_ptr<RequestContextHandler> handler) override;
  CookieManager* GetGlobalCookieManager() override;
  CommandLine& GetGlobalCommandLine() override { return command_line_; }
  bool OpenExternalUrl(const std::string& url) override;
  float GetScreenScaleFactor() const override { return screen_scale_factor_.load(); }
  std::int16_t GetKeyState(int virtual_key) const override { return key_state_.GetKeyState(virtual_key); }

  // Qt side, for the platform layer and tests.
  static QtEngine* Get();
  QWebEngineView* GetView(const BrowserPtr& browser) const;
  QWidget* WidgetForHandle(WindowHandle handle) const;
  // A window of the application's own (a launcher root window) that browsers may be made in or
  // moved into; its handle is valid until ForgetHostWindow or the widget's destruction. UI thread.
  WindowHandle RegisterHostWindow(QWidget* widget);
  void ForgetHostWindow(WindowHandle handle);
  RenderProcessHandler* renderer_handler() const;
  const EngineSettings& settings() const { return settings_; }
  QWebEngineProfile* global_profile() const { return global_profile_.get(); }
  // True once a browser was made in `profile` (its storage folder can no longer move).
  bool ProfileInUse(const QWebEngineProfile* profile) const;

  // Used by QtBrowser.
  std::shared_ptr<QtBrowser> MakePopupBrowser(const std::shared_ptr<QtBrowser>& opener,
                                              const WindowInfo& info, ClientPtr client,
                                              const BrowserSettings& settings);
  void ForgetBrowser(int id);
  std::shared_ptr<QtBrowser> FindBrowserForWidget(const QObject* widget) const;

 private:
  class KeyFilter;
  std::shared_ptr<QtBrowser> NewBrowser(const WindowInfo& info, ClientPtr client, bool popup,
                                        const BrowserSettings& settings, QWebEngineProfile* profile,
                                        bool pdf_viewer_allowed);
  void FlushEarlyTasks();
  void RegisterCustomSchemes();
  void WireProfile(QWebEngineProfile* profile);
  QWebEngineProfile* ProfileFor(const RequestContextPtr& context) const;
  // Whether the PDF viewer may show in a browser of `context` opening `url`: the context
  // handler's plug-in rule decides.
  static bool PdfViewerAllowed(const RequestContextPtr& context, const std::string& url);

  std::thread::id ui_thread_;
  CommandLine command_line_;
  EngineSettings settings_;
  AppPtr app_;
  AppPtr renderer_app_;
  bool initialized_ = false;
  bool shut_down_ = false;

  // QApplication keeps references to argc and argv for its whole life.
  int qt_argc_ = 0;
  std::vector<std::string> qt_arg_storage_;
  std::vector<char*> qt_argv_;
  std::unique_ptr<QApplication> own_app_;
  std::unique_ptr<QObject> dispatcher_;  // lives on the UI thread; receives posted tasks
  std::unique_ptr<KeyFilter> key_filter_;

  mutable std::mutex early_mutex_;
  std::vector<std::function<void()>> early_tasks_;  // posted before Initialize
  bool posting_closed_ = false;                     // set by Shutdown; guarded by early_mutex_

  std::map<int, std::shared_ptr<QtBrowser>> browsers_;
  int next_browser_id_ = 1;
  std::map<int, QObject*> timers_;
  int next_timer_id_ = 1;
  std::map<WindowHandle, QPointer<QWidget>> hidden_windows_;
  std::map<WindowHandle, QPointer<QWidget>> host_windows_;
  std::unique_ptr<QWebEngineProfile> global_profile_;
  std::unique_ptr<QtCookieManager> cookie_manager_;
  RequestContextPtr global_context_;
  std::map<std::string, std::unique_ptr<QWebEngineProfile>> profiles_;  // by storage folder
  std::vector<const QWebEngineProfile*> used_profiles_;
  std::atomic<float> screen_scale_factor_{0.0f};
  QtKeyState key_state_;
};

}  // namespace engine
