// The browser engine on Qt 6 WebEngine: QApplication and its event loop are the UI thread and
// loop; every browser is a QWebEngineView in a top-level window; the page functions cefQuery and
// cefQueryCancel are defined by a script injected at document creation into the main world and
// talk to the browser side over QWebChannel. Qt runs its own helper processes, so the renderer-side
// hooks of the application given with SetRendererApp run in this process, driven by the page's
// load events and by focus reports of the injected script.
#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZLauncherCEF/engine/Engine.h"

class QApplication;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace engine {

class QtBrowser;
class QtCookieManager;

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
  CookieManager* GetGlobalCookieManager() override;
  CommandLine& GetGlobalCommandLine() override { return command_line_; }

  // Qt side, for the platform layer and tests.
  static QtEngine* Get();
  QWebEngineView* GetView(const BrowserPtr& browser) const;
  QWidget* WidgetForHandle(WindowHandle handle) const;
  RenderProcessHandler* renderer_handler() const;
  const EngineSettings& settings() const { return settings_; }

  // Used by QtBrowser.
  std::shared_ptr<QtBrowser> MakePopupBrowser(const std::shared_ptr<QtBrowser>& opener,
                                              const WindowInfo& info, ClientPtr client,
                                              const BrowserSettings& settings);
  void ForgetBrowser(int id);
  std::shared_ptr<QtBrowser> FindBrowserForWidget(const QObject* widget) const;

 private:
  class KeyFilter;
  std::shared_ptr<QtBrowser> NewBrowser(const WindowInfo& info, ClientPtr client, bool popup,
                                        const BrowserSettings& settings, QWebEngineProfile* profile);
  void FlushEarlyTasks();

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
  std::unique_ptr<QtCookieManager> cookie_manager_;
  RequestContextPtr global_context_;
  std::vector<std::unique_ptr<QWebEngineProfile>> profiles_;
};

}  // namespace engine
