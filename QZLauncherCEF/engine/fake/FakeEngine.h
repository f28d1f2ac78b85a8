// A recording engine for tests: browsers and frames that keep the scripts they ran and the window
// operations they got, a UI-task queue the test drains (or runs as a loop), a manual clock that
// drives delayed tasks and timers, and helpers that play the page's side of the query channel.
// The UI thread is the thread that built the engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/fake/FakeOsrHost.h"

namespace engine {

class FakeBrowser;

struct ExecutedScript {
  std::string code;
  std::string script_url;
  int start_line = 0;
};

class FakeFrame : public Frame {
 public:
  FakeFrame(std::weak_ptr<FakeBrowser> browser, bool is_main, std::string url)
      : browser_(std::move(browser)), is_main_(is_main), url_(std::move(url)) {}

  bool IsMain() const override { return is_main_; }
  bool IsValid() const override { return valid_; }
  std::string GetURL() const override { return url_; }
  void ExecuteJavaScript(const std::string& code, const std::string& script_url,
                         int start_line) override;
  void LoadURL(const std::string& url) override;

  const std::vector<ExecutedScript>& scripts() const { return scripts_; }
  std::vector<std::string> script_codes() const;
  void ClearScripts() { scripts_.clear(); }
  void SetURL(const std::string& url) { url_ = url; }
  void Invalidate() { valid_ = false; }

 private:
  std::weak_ptr<FakeBrowser> browser_;
  bool is_main_;
  bool valid_ = true;
  std::string url_;
  std::vector<ExecutedScript> scripts_;
};

// Answers the page received for one query.
struct FakeQueryResult {
  struct Answer {
    bool success = false;
    int error_code = 0;
    std::string text;
  };
  std::int64_t query_id = 0;
  std::vector<Answer> answers;
  bool answered() const { return !answers.empty(); }
};

class FakeBrowser : public Browser, public std::enable_shared_from_this<FakeBrowser> {
 public:
  FakeBrowser(int id, bool is_popup, ClientPtr client, WindowInfo window_info);

  // Made by FakeEngine::CreateBrowser or directly by a test (then call Attach once).
  static std::shared_ptr<FakeBrowser> Make(int id, bool is_popup, ClientPtr client,
                                           const std::string& url, WindowInfo window_info = {});

  int GetIdentifier() const override { return id_; }
  bool IsPopup() const override { return is_popup_; }
  FramePtr GetMainFrame() override { return closed_ ? nullptr : main_frame_; }

  bool CanGoBack() const override { return history_index_ > 0; }
  bool CanGoForward() const override { return history_index_ + 1 < history_.size(); }
  bool IsLoading() const override { return loading_; }
  void GoBack() override;
  void GoForward() override;
  void Reload() override { ++reload_count_; }
  void StopLoad() override { ++stop_count_; }

  void CloseBrowser(bool force_close) override;
  void SetFocus(bool focus) override { focused_ = focus; }
  void SetMouseCursorChangeDisabled(bool disabled) override { cursor_change_disabled_ = disabled; }
  // A windowless browser records its host calls; a windowed one has none.
  OsrHost* GetOsrHost() override { return osr_host(); }
  bool ShowDevTools(const Point& inspect_element_at) override;
  void CloseDevTools() override { devtools_open_ = false; }

  WindowHandle GetWindowHandle() const override { return window_handle_; }
  void SetWindowBounds(const Rect& bounds) override { bounds_ = bounds; }
  void SetParentWindow(WindowHandle parent) override { window_info_.parent = parent; }
  Rect GetWindowBounds() const override { return bounds_; }
  void ShowWindow(ShowMode mode) override { show_modes_.push_back(mode); }
  void SetWindowTitle(const std::string& title) override { title_ = title; }
  void SendProcessMessage(ProcessId target, const ProcessMessage& message) override {
    sent_messages_.push_back({target, message});
  }
  void Find(int identifier, const std::string& text, bool forward, bool match_case, bool find_next) override {
    finds_.push_back("Find(" + std::to_string(identifier) + "," + text + "," + (forward ? "1" : "0") + "," +
                     (match_case ? "1" : "0") + "," + (find_next ? "1" : "0") + ")");
  }
  void StopFinding(bool clear_selection) override {
    finds_.push_back(std::string("StopFinding(") + (clear_selection ? "1" : "0") + ")");
  }

  // Test side.
  std::shared_ptr<FakeFrame> main_frame() const { return main_frame_; }
  ClientPtr client() const { return client_; }
  const WindowInfo& window_info() const { return window_info_; }
  // Navigates the main frame as a page link would (OnBeforeBrowse may cancel it).
  bool Navigate(const std::string& url);
  // The page calls cefQuery(request); the result records what the page got back.
  std::shared_ptr<FakeQueryResult> PageQuery(const std::string& request, bool persistent = false);
  // The page calls cefQueryCancel(id).
  void PageQueryCancel(std::int64_t query_id);
  // The renderer ended unexpectedly.
  void TerminateRenderer(TerminationStatus status);

  bool closed() const { return closed_; }
  FakeOsrHost* osr_host() { return window_info_.windowless ? &osr_host_ : nullptr; }
  bool focused() const { return focused_; }
  bool devtools_open() const { return devtools_open_; }
  Point devtools_point() const { return devtools_point_; }
  bool cursor_change_disabled() const { return cursor_change_disabled_; }
  int reload_count() const { return reload_count_; }
  int stop_count() const { return stop_count_; }
  const std::vector<ShowMode>& show_modes() const { return show_modes_; }
  const std::string& title() const { return title_; }
  const std::vector<std::pair<ProcessId, ProcessMessage>>& sent_messages() const {
    return sent_messages_;
  }
  // Find and StopFinding calls, as "Find(id,text,forward,case,next)" and "StopFinding(clear)".
  const std::vector<std::string>& finds() const { return finds_; }

 private:
  void Attach(const std::string& url);
  void SetLoading(bool loading);

  int id_;
  bool is_popup_;
  ClientPtr client_;
  WindowInfo window_info_;
  std::shared_ptr<FakeFrame> main_frame_;
  std::vector<std::string> history_;
  size_t history_index_ = 0;
  bool loading_ = false;
  bool closed_ = false;
  bool focused_ = false;
  bool devtools_open_ = false;
  Point devtools_point_;
  bool cursor_change_disabled_ = false;
  FakeOsrHost osr_host_;
  int reload_count_ = 0;
  int stop_count_ = 0;
  WindowHandle window_handle_ = 0;
  Rect bounds_;
  std::vector<ShowMode> show_modes_;
  std::string title_;
  std::vector<std::pair<ProcessId, ProcessMessage>> sent_messages_;
  std::vector<std::string> finds_;
  std::int64_t next_query_id_ = 1;
};

class FakeCookieManager : public CookieManager {
 public:
  bool SetStoragePath(const std::string& path, bool persist_session_cookies) override;
  void SetSupportedSchemes(const std::vector<std::string>& schemes) override { schemes_ = schemes; }
  bool DeleteCookies(const std::string& url, const std::string& name) override;
  bool FlushStore() override { ++flushes_; return true; }
  // Visits the matching cookies of `cookies` in order and removes those the visitor marks.
  bool VisitUrlCookies(const std::string& url, bool include_http_only,
                       const std::shared_ptr<CookieVisitor>& visitor) override;

  // The store's cookies (tests fill it).
  std::vector<Cookie> cookies;
  std::string storage_path;
  bool persist_session_cookies = false;
  int storage_path_calls = 0;
  std::vector<std::string> schemes_;
  std::vector<std::pair<std::string, std::string>> deleted;
  int flushes_ = 0;
};

class FakeRequestContext : public RequestContext {
 public:
  FakeRequestContext(bool global, RequestContextSettings settings,
                     std::shared_ptr<RequestContextHandler> handler,
                     std::shared_ptr<RequestContext> shares_with = nullptr)
      : global_(global), settings_(std::move(settings)), handler_(std::move(handler)),
        shares_with_(std::move(shares_with)) {}
  bool IsGlobal() const override { return global_; }
  std::string GetCachePath() const override { return settings_.cache_path; }
  std::shared_ptr<RequestContextHandler> GetHandler() const override { return handler_; }
  // The context whose storage this one shares (null: its own).
  const std::shared_ptr<RequestContext>& shares_with() const { return shares_with_; }

 private:
  bool global_;
  RequestContextSettings settings_;
  std::shared_ptr<RequestContextHandler> handler_;
  std::shared_ptr<RequestContext> shares_with_;
};

class FakeEngine : public Engine {
 public:
  // Installs itself as the process-wide engine; the destructor uninstalls it.
  FakeEngine();
  ~FakeEngine() override;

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
  const std::vector<WindowHandle>& hidden_windows() const { return hidden_windows_; }

  RequestContextPtr GetGlobalRequestContext() override;
  RequestContextPtr CreateRequestContext(const RequestContextSettings& settings,
                                         std::shared_ptr<RequestContextHandler> handler) override;
  RequestContextPtr CreateRequestContextSharing(const RequestContextPtr& other,
                                                std::shared_ptr<RequestContextHandler> handler) override;
  CookieManager* GetGlobalCookieManager() override { return &cookie_manager_; }
  CommandLine& GetGlobalCommandLine() override { return command_line_; }
  // Records the URL; refuses (false) anything but http(s), as the real engine does.
  bool OpenExternalUrl(const std::string& url) override;
  float GetScreenScaleFactor() const override { return screen_scale_factor_; }
  std::int16_t GetKeyState(int virtual_key) const override;

  // Test side: tasks.
  // Runs queued UI tasks (also those they post) on the calling thread; returns how many ran.
  size_t RunPendingTasks(size_t limit = 100000);
  // Manual clock: moves it forward and runs the delayed tasks and timer ticks that fall due, in
  // time order, on the calling thread.
  void AdvanceClock(std::uint32_t ms);
  std::uint64_t Now() const { return now_ms_; }
  size_t ActiveTimerCount() const { return timers_.size(); }

  // Test side: screen and keyboard answers.
  void set_screen_scale_factor(float factor) { screen_scale_factor_ = factor; }
  void set_key_state(int virtual_key, std::int16_t state);

  // Test side: what the engine was asked.
  void set_initialize_result(bool result) { initialize_result_ = result; }
  void set_sub_process_exit_code(int code) { sub_process_exit_code_ = code; }
  bool initialized() const { return initialized_; }
  bool shut_down() const { return shut_down_; }
  const EngineSettings& settings() const { return settings_; }
  AppPtr app() const { return app_; }
  const std::vector<std::string>& registered_schemes() const { return registered_schemes_; }
  const std::vector<std::shared_ptr<FakeBrowser>>& browsers() const { return browsers_; }
  const std::vector<BrowserSettings>& browser_settings() const { return browser_settings_; }
  std::shared_ptr<FakeBrowser> last_browser() const {
    return browsers_.empty() ? nullptr : browsers_.back();
  }
  FakeCookieManager& cookie_manager() { return cookie_manager_; }
  // Every URL the engine was asked to open with the desktop's handler, refused ones included.
  const std::vector<std::string>& external_url_requests() const { return external_url_requests_; }
  int quit_count() const { return quit_count_.load(); }

 private:
  struct Timer {
    std::uint32_t interval;
    std::uint64_t next;
    std::function<void()> tick;
  };

  std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_requested_ = false;
  std::atomic<int> quit_count_{0};

  std::uint64_t now_ms_ = 0;
  std::multimap<std::uint64_t, std::function<void()>> delayed_;
  std::map<int, Timer> timers_;
  int next_timer_id_ = 1;

  bool initialize_result_ = true;
  int sub_process_exit_code_ = 0;
  bool initialized_ = false;
  bool shut_down_ = false;
  EngineSettings settings_;
  AppPtr app_;
  CommandLine command_line_;
  std::vector<std::string> registered_schemes_;
  std::vector<std::shared_ptr<FakeBrowser>> browsers_;
  std::vector<BrowserSettings> browser_settings_;
  int next_browser_id_ = 1;
  std::vector<WindowHandle> hidden_windows_;
  WindowHandle next_hidden_window_ = 0x10000;
  FakeCookieManager cookie_manager_;
  RequestContextPtr global_context_;
  std::vector<std::string> external_url_requests_;
  float screen_scale_factor_ = 0.0f;
  std::map<int, std::int16_t> key_states_;  // guarded by mutex_
};

}  // namespace engine
