/*
 * Implements the recording fakes. Frames log scripts and hand loads to their browser; browsers
 * keep a URL history and send page queries through the client's query router. The engine holds a
 * locked UI task queue that other threads may post to, plus delayed tasks and timers that run only
 * when the test calls AdvanceClock. On navigation, close and renderer termination, the query
 * router is told before the client, so its open queries are settled first.
 */
#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace engine {

// ---- FakeFrame ------------------------------------------------------------------------------

void FakeFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url,
                                  int start_line) {
  // Scripts sent to an invalidated frame (after CloseBrowser) are dropped, not recorded.
  if (!valid_) return;
  scripts_.push_back({code, script_url, start_line});
}

void FakeFrame::LoadURL(const std::string& url) {
  // The frame holds its browser weakly, so this does nothing once the browser is gone; otherwise
  // it goes through Navigate, where OnBeforeBrowse may cancel it.
  if (auto browser = browser_.lock()) browser->Navigate(url);
}

std::vector<std::string> FakeFrame::script_codes() const {
  std::vector<std::string> codes;
  for (const auto& script : scripts_) codes.push_back(script.code);
  return codes;
}

// ---- FakeBrowser ----------------------------------------------------------------------------

FakeBrowser::FakeBrowser(int id, bool is_popup, ClientPtr client, WindowInfo window_info)
    : id_(id), is_popup_(is_popup), client_(std::move(client)), window_info_(std::move(window_info)),
      bounds_(window_info_.bounds), title_(window_info_.title) {}

// Attach runs after make_shared because weak_from_this is empty inside the constructor, so the
// frame's back-pointer could not be set there.
std::shared_ptr<FakeBrowser> FakeBrowser::Make(int id, bool is_popup, ClientPtr client,
                                               const std::string& url, WindowInfo window_info) {
  auto browser = std::make_shared<FakeBrowser>(id, is_popup, std::move(client), std::move(window_info));
  browser->Attach(url);
  return browser;
}

void FakeBrowser::Attach(const std::string& url) {
  main_frame_ = std::make_shared<FakeFrame>(weak_from_this(), true, url);
  history_ = {url};
  history_index_ = 0;
  // Windowless browsers get handle 0; windowed ones get a made-up handle from the id, e.g. id 3
  // gives 0x1003.
  window_handle_ = window_info_.windowless ? 0 : static_cast<WindowHandle>(0x1000 + id_);
}

void FakeBrowser::SetLoading(bool loading) {
  loading_ = loading;
  if (client_) client_->OnLoadingStateChange(shared_from_this(), loading, CanGoBack(), CanGoForward());
}

bool FakeBrowser::Navigate(const std::string& url) {
  if (closed_) return false;
  auto self = shared_from_this();
  // OnBeforeBrowse returning true cancels: history, URL and scripts stay unchanged and Navigate
  // returns false.
  if (client_ && client_->OnBeforeBrowse(self, main_frame_, url, false)) return false;
  // The old document goes away: its open queries can no longer be answered.
  if (client_ && client_->GetQueryRouter()) client_->GetQueryRouter()->OnBeforeBrowse(self);
  SetLoading(true);
  // Truncating to history_index_ + 1 drops the forward entries: history [a,b,c] at index 0,
  // navigating to d gives [a,d] at index 1.
  history_.resize(history_index_ + 1);
  history_.push_back(url);
  history_index_ = history_.size() - 1;
  main_frame_->SetURL(url);
  main_frame_->ClearScripts();
  if (client_) client_->OnAddressChange(self, main_frame_, url);
  SetLoading(false);
  return true;
}

void FakeBrowser::GoBack() {
  // Back and forward only move the frame's URL: there are no client callbacks, no loading change
  // and scripts are kept.
  if (!CanGoBack()) return;
  --history_index_;
  main_frame_->SetURL(history_[history_index_]);
}

void FakeBrowser::GoForward() {
  if (!CanGoForward()) return;
  ++history_index_;
  main_frame_->SetURL(history_[history_index_]);
}

void FakeBrowser::CloseBrowser(bool force_close) {
  if (closed_) return;
  auto self = shared_from_this();
  // Unless forced, DoClose returning true keeps the browser open; closed_ stays false, so a later
  // call can still close it.
  if (!force_close && client_ && client_->DoClose(self)) return;
  closed_ = true;
  if (client_ && client_->GetQueryRouter()) client_->GetQueryRouter()->OnBeforeClose(self);
  // From here GetMainFrame returns null and the frame drops any script it is sent.
  main_frame_->Invalidate();
  if (client_) client_->OnBeforeClose(self);
}

bool FakeBrowser::ShowDevTools(const Point& inspect_element_at) {
  devtools_open_ = true;
  devtools_point_ = inspect_element_at;
  return true;
}

std::shared_ptr<FakeQueryResult> FakeBrowser::PageQuery(const std::string& request, bool persistent) {
  auto result = std::make_shared<FakeQueryResult>();
  result->query_id = next_query_id_++;
  // The lambda holds the result by shared pointer, so answers the router sends later still reach
  // it; each call appends, so a persistent query can collect several answers.
  auto sender = [result](bool success, int error_code, const std::string& text) {
    result->answers.push_back({success, error_code, text});
  };
  QueryRouter* router = client_ ? client_->GetQueryRouter() : nullptr;
  // With no router or a closed browser the page gets one immediate failure that echoes the
  // request, and the router is never called; the query id is still used up.
  if (closed_ || !router) {
    sender(false, kQueryFailedCode, "FAIL " + request);
    return result;
  }
  router->OnQuery(shared_from_this(), main_frame_, result->query_id, request, persistent, sender);
  return result;
}

void FakeBrowser::PageQueryCancel(std::int64_t query_id) {
  if (QueryRouter* router = client_ ? client_->GetQueryRouter() : nullptr) {
    router->OnQueryCancel(shared_from_this(), query_id);
  }
}

void FakeBrowser::TerminateRenderer(TerminationStatus status) {
  auto self = shared_from_this();
  if (client_ && client_->GetQueryRouter()) client_->GetQueryRouter()->OnRenderProcessTerminated(self);
  if (client_) client_->OnRenderProcessTerminated(self, status);
}

// ---- FakeCookieManager ----------------------------------------------------------------------

bool FakeCookieManager::SetStoragePath(const std::string& path, bool persist) {
  storage_path = path;
  persist_session_cookies = persist;
  ++storage_path_calls;
  return true;
}

bool FakeCookieManager::DeleteCookies(const std::string& url, const std::string& name) {
  deleted.emplace_back(url, name);
  return true;
}

bool FakeCookieManager::VisitUrlCookies(const std::string& url, bool include_http_only,
                                        const std::shared_ptr<CookieVisitor>& visitor) {
  if (!visitor) return false;
  // Erasing in reverse order of the returned indices keeps each pending index on the same cookie,
  // provided the list is ascending.
  const std::vector<size_t> doomed = VisitMatchingCookies(cookies, url, include_http_only, *visitor);
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) cookies.erase(cookies.begin() + static_cast<long>(*it));
  return true;
}

// ---- FakeEngine -----------------------------------------------------------------------------

namespace {

class RecordingRegistrar : public SchemeRegistrar {
 public:
  explicit RecordingRegistrar(std::vector<std::string>& out) : out_(out) {}
  bool AddCustomScheme(const std::string& name, bool is_standard, bool is_local,
                       bool is_display_isolated) override {
    // Each scheme is recorded as its name plus flags, e.g. a standard, local scheme "app" becomes
    // "app:standard:local".
    out_.push_back(name + (is_standard ? ":standard" : "") + (is_local ? ":local" : "") +
                   (is_display_isolated ? ":isolated" : ""));
    return true;
  }

 private:
  std::vector<std::string>& out_;
};

}  // namespace

// The constructing thread becomes the UI thread that CurrentlyOnUiThread compares against.
FakeEngine::FakeEngine() : ui_thread_(std::this_thread::get_id()) { Engine::Set(this); }

FakeEngine::~FakeEngine() {
  // Uninstalls only if no other engine has replaced this one meanwhile.
  if (Engine::Get() == this) Engine::Set(nullptr);
}

int FakeEngine::ExecuteProcess(const MainArgs& args, AppPtr app) {
  command_line_ = CommandLine::FromArgv(args.argc, args.argv);
  const std::string type = command_line_.GetSwitchValue("type");
  if (app) {
    // Schemes are recorded in every process, before the type switch is checked.
    RecordingRegistrar registrar(registered_schemes_);
    app->OnRegisterCustomSchemes(registrar);
  }
  // Without a type switch this is the browser process: -1 comes back before any command-line hook
  // or render hook runs.
  if (!command_line_.HasSwitch("type")) return -1;
  if (app) app->OnBeforeCommandLineProcessing(type, command_line_);
  if (type == "renderer" && app && app->GetRenderProcessHandler()) {
    app->GetRenderProcessHandler()->OnRenderThreadCreated();
    app->GetRenderProcessHandler()->OnWebKitInitialized();
  }
  return sub_process_exit_code_;
}

bool FakeEngine::Initialize(const MainArgs& args, const EngineSettings& settings, AppPtr app) {
  settings_ = settings;
  app_ = app;
  if (args.argc > 0) command_line_ = CommandLine::FromArgv(args.argc, args.argv);
  // A failed initialize still keeps the settings, app and command line, but calls no app hook and
  // leaves initialized_ false.
  if (!initialize_result_) return false;
  if (app) {
    // The browser process passes an empty process type.
    app->OnBeforeCommandLineProcessing(std::string(), command_line_);
    if (auto* handler = app->GetBrowserProcessHandler()) handler->OnContextInitialized();
  }
  initialized_ = true;
  return true;
}

void FakeEngine::Shutdown() {
  shut_down_ = true;
  // Forcing skips DoClose for every browser; browsers already closed return early.
  for (auto& browser : browsers_) browser->CloseBrowser(true);
}

bool FakeEngine::CurrentlyOnUiThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::this_thread::get_id() == ui_thread_;
}

void FakeEngine::PostUiTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void FakeEngine::PostDelayedUiTask(std::function<void()> task, std::uint32_t delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Delayed tasks wait for the manual clock, not the queue; tasks due at the same time run in
  // posting order, since a multimap inserts equal keys after the existing ones.
  delayed_.emplace(now_ms_ + delay_ms, std::move(task));
}

size_t FakeEngine::RunPendingTasks(size_t limit) {
  size_t ran = 0;
  while (ran < limit) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The lock is released before the task runs, so a task can post more; those run in this same
      // call until the limit or an empty queue stops it.
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (task) task();
    ++ran;
  }
  return ran;
}

void FakeEngine::RunMessageLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_requested_ || !tasks_.empty(); });
      // Quit takes effect only once the queue is drained, and a quit posted before the loop starts
      // ends it at the first empty queue; resetting the flag lets the loop run again.
      if (tasks_.empty() && quit_requested_) {
        quit_requested_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (task) task();
  }
}

void FakeEngine::QuitMessageLoop() {
  ++quit_count_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_requested_ = true;
  }
  wake_.notify_all();
}

int FakeEngine::StartUiTimer(std::uint32_t interval_ms, std::function<void()> tick) {
  const int id = next_timer_id_++;
  // An interval of 0 becomes 1 ms, so AdvanceClock cannot tick forever at one instant.
  const std::uint32_t interval = interval_ms == 0 ? 1 : interval_ms;
  timers_[id] = Timer{interval, now_ms_ + interval, std::move(tick)};
  return id;
}

void FakeEngine::StopUiTimer(int timer_id) { timers_.erase(timer_id); }

void FakeEngine::AdvanceClock(std::uint32_t ms) {
  const std::uint64_t target = now_ms_ + ms;
  for (;;) {
    // The earliest event due by the target time: a delayed task or a timer tick.
    std::uint64_t next = target + 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!delayed_.empty()) next = delayed_.begin()->first;
    }
    int timer_id = 0;
    for (const auto& [id, timer] : timers_) {
      // Strict < makes a delayed task due at the same time as a timer run first, and among tied
      // timers the lowest id wins.
      if (timer.next < next) {
        next = timer.next;
        timer_id = id;
      }
    }
    // Example: at time 0 with a 10 ms timer, AdvanceClock(25) ticks at 10 and 20, then the clock
    // rests at 25 with the next tick due at 30.
    if (next > target) break;
    now_ms_ = next;
    // Timer ids start at 1, so 0 means the earliest event is a delayed task.
    if (timer_id != 0) {
      Timer& timer = timers_[timer_id];
      timer.next += timer.interval;
      auto tick = timer.tick;  // the tick may stop its own timer
      tick();
      continue;
    }
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The task runs outside the lock; any delayed task it posts that falls due by the target
      // also runs in this call.
      task = std::move(delayed_.begin()->second);
      delayed_.erase(delayed_.begin());
    }
    if (task) task();
  }
  now_ms_ = target;
}

BrowserPtr FakeEngine::CreateBrowser(const WindowInfo& window_info, ClientPtr client,
                                     const std::string& url, const BrowserSettings& settings,
                                     RequestContextPtr context) {
  // Browser ids start at 1 and are never reused; each browser's settings sit at the same index in
  // browser_settings_.
  auto browser = FakeBrowser::Make(next_browser_id_++, false, client, url, window_info);
  browsers_.push_back(browser);
  browser_settings_.push_back(settings);
  if (client) {
    client->OnAfterCreated(browser);
    client->OnAddressChange(browser, browser->main_frame(), url);
    // Creation reports an already finished load with no history and does not call OnBeforeBrowse.
    client->OnLoadingStateChange(browser, false, false, false);
  }
  return browser;
}

WindowHandle FakeEngine::CreateHiddenWindow() {
  const WindowHandle handle = next_hidden_window_++;
  hidden_windows_.push_back(handle);
  return handle;
}

void FakeEngine::DestroyHiddenWindow(WindowHandle window) {
  // Removes every copy of the handle; an unknown handle changes nothing.
  std::erase(hidden_windows_, window);
}

RequestContextPtr FakeEngine::GetGlobalRequestContext() {
  if (!global_context_) {
    // Made on first use; later calls return the same context.
    global_context_ = std::make_shared<FakeRequestContext>(true, RequestContextSettings{}, nullptr);
  }
  return global_context_;
}

RequestContextPtr FakeEngine::CreateRequestContextSharing(
    const RequestContextPtr& other, std::shared_ptr<RequestContextHandler> handler) {
  RequestContextSettings settings;
  // Sharing copies only the cache path; a null other gives default settings and no shared context.
  if (other) settings.cache_path = other->GetCachePath();
  return std::make_shared<FakeRequestContext>(false, settings, std::move(handler), other);
}

bool FakeEngine::OpenExternalUrl(const std::string& url) {
  // Recorded before the check, so refused URLs are listed too.
  external_url_requests_.push_back(url);
  return IsWebUrl(url);
}

void FakeEngine::set_key_state(int virtual_key, std::int16_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_states_[virtual_key] = state;
}

std::int16_t FakeEngine::GetKeyState(int virtual_key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = key_states_.find(virtual_key);
  // Keys never set read as 0.
  return it == key_states_.end() ? 0 : it->second;
}

RequestContextPtr FakeEngine::CreateRequestContext(const RequestContextSettings& settings,
                                                   std::shared_ptr<RequestContextHandler> handler) {
  return std::make_shared<FakeRequestContext>(false, settings, std::move(handler));
}

}  // namespace engine
