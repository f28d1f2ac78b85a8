// The root window's core: construction, the native window with its splash, browser and timer, the
// window procedure's events, the close path and the browser window's notifications.
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "Foundation/QZAssert.h"
#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/browser_window_osr_win.h"
#include "QZLauncherCEF/cefclient/browser/browser_window_std_win.h"
#include "QZLauncherCEF/cefclient/browser/language_tables.h"
#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/root_window_geometry.h"
#include "QZLauncherCEF/cefclient/browser/splash_screen.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
constexpr std::uint32_t kTimerIntervalMs = 10;
constexpr std::size_t kMaxEditLine = 255;

// Process-wide window state. The size is touched on the UI thread only.
engine::Size g_window_size{1450, 800};
std::atomic<bool> g_page_loaded{false};
std::atomic<bool> g_page_ready{false};
std::atomic<bool> g_splash_hold{true};
// Set when the start-up was given up (the watchdog, or a page that could not be loaded).
std::atomic<bool> g_startup_failed{false};
// Root windows whose splash may still be waiting. UI thread.
std::vector<RootWindowWin*>& SplashWindows() {
  static auto* windows = new std::vector<RootWindowWin*>;
  return *windows;
}

bool IsDebug() { return LauncherConfig::getInstance()->isDebug(); }

}  // namespace

// ---- life span ------------------------------------------------------------------------------------

std::shared_ptr<RootWindowWin> RootWindowWin::CreateInstance() {
  return std::shared_ptr<RootWindowWin>(new RootWindowWin(), &RootWindowWin::DeleteOnMainThread);
}

void RootWindowWin::DeleteOnMainThread(RootWindowWin* window) {
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (!loop || MainMessageLoop::CurrentlyOnMainThread()) {
    delete window;
    return;
  }
  loop->PostClosure([window] { delete window; });
}

RootWindowWin::RootWindowWin() {
  LauncherConfig* config = LauncherConfig::getInstance();
  if (config->isTitle(L"CINDERFIELD")) {
    g_window_size = {1100, 600};
  } else if (GameOption::getInstance()->getLauncherMiniMode()) {
    g_window_size = {955, 660};
  }
  setLogFilePath(L"update.log");
  caption_region_ = ComputeCaptionRegion(g_window_size.width, client::GetDeviceScaleFactor());
  GameOption::getInstance()->saveLauncherOption();
}

RootWindowWin::~RootWindowWin() {
  delegate_ = nullptr;  // nothing is reported from here on
  ForgetLoginWindow();
  StopWorker();         // no flow outlives the window
  if (url_protocol_thread_.joinable()) url_protocol_thread_.join();
  if (timer_id_ != 0) {
    if (engine::Engine* e = engine::Engine::Get()) e->StopUiTimer(timer_id_);
  }
  auto& windows = SplashWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  splash_.reset();
  native_.reset();  // goes without calling back
  browser_host_.reset();
}

// ---- window parts -----------------------------------------------------------------------------------

void RootWindowWin::CreateBrowserWindow(const std::string& url) {
  if (off_screen_) {
    engine::OsrSettings settings;
    if (MainContext* context = MainContext::Get()) context->PopulateOsrSettings(&settings);
    browser_host_ = std::make_unique<BrowserWindowOsrWin>(this, url, settings);
    return;
  }
  browser_host_ = std::make_unique<BrowserWindowStdWin>(this, url);
}

void RootWindowWin::CreateRootWindow(const engine::BrowserSettings& settings) {
  NativeWindowKit* kit = NativeWindowKit::Get();
  if (!QZ_CHECK_REPORT("RootWindowWin", kit != nullptr, "no native window kit is installed", false)) return;
  MainContext* context = MainContext::Get();
  const std::uint32_t background = context ? context->GetBackgroundColor() : 0;
  const std::wstring class_name = GetResourceString(109);

  native_ = kit->CreateWindow(this);

  const float scale = client::GetDeviceScaleFactor();
  NativeWindow::Params params;
  params.title = platform::wideToUtf8(GetResourceString(103));
  params.class_name = class_name;
  params.background = background;
  params.debug_shortcuts = IsDebug();
  params.bounds = ComputeRootWindowBounds(requested_bounds_, g_window_size, scale, kit->GetPrimaryScreenSize(),
                                          with_controls_);
  const bool created = native_ && native_->Create(params);
  if (!QZ_CHECK_REPORT("RootWindowWin", created, "the root window could not be created", false)) return;

  const engine::Size client_size = native_->GetClientSize();
  if (with_controls_) {
    native_->CreateEditControl({0, 0, client_size.width - 4 * GetButtonWidth(), GetUrlBarHeight()},
                               LogicalToDevice(14, scale));
    has_edit_control_ = true;
  }

  if (browser_host_) {
    const engine::Rect client_rect{0, 0, client_size.width, client_size.height};
    if (!popup_) {
      browser_host_->CreateBrowser(native_->GetHandle(), client_rect, settings,
                                   delegate_ ? delegate_->RequestContextFor(this) : nullptr);
    } else {
      browser_host_->ShowPopup(native_->GetHandle(), client_rect.x, client_rect.y, client_rect.width,
                               client_rect.height);
      Show(kShowNormal);
    }
  }
  // The class (its icon) and the splash once the page's load has begun: here both decode their
  // images on the UI thread, which the engine's start of the load needs too. Every root window is
  // borderless and shows the splash (each popup is an options popup).
  RegisterRootWindowClass(class_name, background);
  StartSplash();
  // Hidden until the page is ready, unless debugging.
  if (IsDebug()) Show(kShowNormal);

  if (engine::Engine* e = engine::Engine::Get()) {
    std::weak_ptr<RootWindowWin> weak = weak_from_this();
    timer_id_ = e->StartUiTimer(kTimerIntervalMs, [weak] {
      if (auto self = weak.lock()) self->OnTimer();
    });
  }

  LauncherConfig* config = LauncherConfig::getInstance();
  for (const wchar_t* country : {L"SA", L"TR", L"TH", L"ID", L"GT"}) {
    if (!config->isCountry(country)) continue;
    // The stored language again; its resource file is the one just read, so nothing is fetched.
    SetServiceLanguage(resourceTypeToLanguageIndex(GameOption::getInstance()->readResourceType()), false);
    break;
  }
}

void RootWindowWin::StartSplash() {
  splash_ = std::make_unique<SplashScreen>([this] {
    SplashScreen::State state;
    state.page_loaded = g_page_loaded.load();
    state.splash_hold = g_splash_hold.load();
    state.page_ready = g_page_ready.load();
    state.window_gone = native_destroyed_ || browser_gone_;
    state.startup_failed = g_startup_failed.load();
    return state;
  });
  SplashWindows().push_back(this);
  LauncherConfig* config = LauncherConfig::getInstance();
  const bool second_game = config->isTitle(L"CINDERFIELD");
  // "SplashImage" counts when it can be opened for reading.
  std::FILE* file = std::fopen(kSplashImageFile, "rb");
  const SplashImage image = ChooseSplashImage(config->getTitle(), config->getCountry(), file != nullptr);
  if (file) std::fclose(file);
  MainContext* context = MainContext::Get();
  splash_->Start(image, context && context->IsSteamLaunch(), second_game);
}

bool RootWindowWin::splash_waiting() const { return splash_ && splash_->waiting(); }

void RootWindowWin::UpdateSplashes() {
  // A splash may end the wait and post its message; none removes a window from the list.
  const std::vector<RootWindowWin*> windows = SplashWindows();
  for (RootWindowWin* window : windows) {
    if (window->splash_) window->splash_->Update();
  }
}

void RootWindowWin::SetPageLoaded(bool loaded) {
  g_page_loaded.store(loaded);
  UpdateSplashes();
}

void RootWindowWin::ReleaseSplashHold() {
  g_splash_hold.store(false);
  UpdateSplashes();
}

void RootWindowWin::MarkPageReady() {
  g_page_ready.store(true);
  ReleaseSplashHold();
}

engine::Size RootWindowWin::GetWindowSize() { return g_window_size; }
void RootWindowWin::SetWindowSize(const engine::Size& size) { g_window_size = size; }
bool RootWindowWin::IsPageLoaded() { return g_page_loaded.load(); }
bool RootWindowWin::IsPageReady() { return g_page_ready.load(); }
bool RootWindowWin::IsSplashHeld() { return g_splash_hold.load(); }

// ---- timer ----------------------------------------------------------------------------------------

void RootWindowWin::OnTimer() {
  OnPatchTimer();
  CheckStartupTimeout();
  WatchGameEnd();
}

void RootWindowWin::CheckStartupTimeout() {
  if (g_page_ready.load() || g_startup_failed.load()) return;
  if (!LauncherConfig::getInstance()->checkStartTimeoutOnce()) return;
  writeLog(__LINE__, ePatchLog_Error, L"[%s] the launcher page did not get ready within %u seconds", kLogTag,
           LauncherConfig::kStartTimeoutMs / 1000);
  GiveUpStartup();
  EndFailedStartup(std::wstring());
}

void RootWindowWin::OnLoadFailed(const std::string& reason) {
  if (popup_ || g_page_ready.load() || g_startup_failed.load()) return;
  const std::wstring text = platform::utf8ToWide(reason);
  writeLog(__LINE__, ePatchLog_Error, L"[%s] the launcher page could not be loaded: %s", kLogTag, text.c_str());
  GiveUpStartup();
  // The message runs a loop of its own: shown from the loop, never inside the engine's callback.
  std::weak_ptr<RootWindowWin> weak = weak_from_this();
  auto end = [weak, text] {
    if (auto self = weak.lock()) self->EndFailedStartup(text);
  };
  if (engine::Engine* e = engine::Engine::Get()) {
    e->PostUiTask(end);
  } else {
    end();
  }
}

void RootWindowWin::GiveUpStartup() {
  g_startup_failed.store(true);
  UpdateSplashes();  // they close without a warning of their own
}

void RootWindowWin::EndFailedStartup(const std::wstring& reason) {
  auto self = shared_from_this();  // the message box runs the loop
  LauncherConfig* config = LauncherConfig::getInstance();
  if (!config->isSilentMode()) {
    platform::PromptRequest request;
    request.caption = L"Patcher Error";
    request.text = config->getUiString(ePatcherUiText_StartupTimeout, L"");
    if (!reason.empty()) request.text += (request.text.empty() ? L"" : L"\n\n") + reason;
    request.icon = platform::PromptIcon::Error;
    platform::showPrompt(request);
  }
  // The page may have got ready while the message was open: then the launcher goes on.
  if (g_page_ready.load()) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] the page got ready after all; the launcher goes on", kLogTag);
    return;
  }
  TerminateOwnProcess();
}

// ---- close path ---------------------------------------------------------------------------------------

bool RootWindowWin::OnClose() {
  if (!browser_host_ || browser_host_->IsClosing() || !browser_host_->GetBrowser()) return false;
  auto self = shared_from_this();  // the browser's end may release the window
  // A running patch flow polls channel 1 and stops.
  if (!popup_) QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  browser_host_->GetBrowser()->CloseBrowser(false);
  sendTelemetryEvent(eTelemetry_UserCancel);
  shutdownTelemetryQueue();
  return true;
}

void RootWindowWin::OnDestroyed() {
  native_destroyed_ = true;
  StopWorker();  // the launcher ends after its last window: a run stops first
  if (timer_id_ != 0) {
    if (engine::Engine* e = engine::Engine::Get()) e->StopUiTimer(timer_id_);
    timer_id_ = 0;
  }
  if (browser_gone_ && delegate_) delegate_->OnWindowDestroyed(this);
  ReleaseSplashHold();
}

// ---- browser window notifications ---------------------------------------------------------------------

void RootWindowWin::OnBrowserReady(engine::BrowserPtr browser) {
  if (popup_) {
    CreateRootWindow(engine::BrowserSettings());
  } else {
    Layout(false);
  }
}

void RootWindowWin::OnBrowserGone() {
  auto self = shared_from_this();
  // Called by the browser window as its last act, so it may go now.
  browser_host_.reset();
  if (!native_destroyed_) {
    if (GetWindowHandle() != 0) {
      Close(true);
    } else {
      native_destroyed_ = true;  // there never was a window
    }
  }
  browser_gone_ = true;
  if (native_destroyed_ && delegate_) delegate_->OnWindowDestroyed(this);
  ReleaseSplashHold();
}

void RootWindowWin::OnAddressChanged(const std::string& url) {
  if (has_edit_control_ && native_) native_->SetEditText(url);
}

void RootWindowWin::OnTitleChanged(const std::string& title) {
  if (GetWindowHandle() != 0) native_->SetTitle(title);
}

void RootWindowWin::OnLoadingChanged(bool is_loading, bool can_go_back, bool can_go_forward) {
  SetPageLoaded(!is_loading);
}

void RootWindowWin::OnDragRegionsChanged(const std::vector<engine::DraggableRegion>& regions) {
  draggable_regions_ = regions;
}

// ---- native window events --------------------------------------------------------------------------------

void RootWindowWin::Layout(bool minimized) {
  if (!browser_host_ || !native_) return;
  if (minimized) {
    browser_host_->Hide();
    return;
  }
  browser_host_->Show();
  const engine::Size size = native_->GetClientSize();
  browser_host_->SetBounds(0, 0, size.width, size.height);
}

void RootWindowWin::OnNativeMoved() {
  if (engine::BrowserPtr browser = GetBrowser()) browser->NotifyMoveOrResizeStarted();
}

void RootWindowWin::OnNativeResized(bool minimized) { Layout(minimized); }

void RootWindowWin::OnNativeFocused() {
  if (browser_host_) browser_host_->SetFocus(true);
}

bool RootWindowWin::OnNativeCloseRequested() { return OnClose(); }

bool RootWindowWin::IsNativeDragPoint(const engine::Point& client_point) {
  return IsCaptionDragPoint(caption_region_, draggable_regions_, client_point);
}

void RootWindowWin::OnNativeCommand(int command_id) {
  if (!IsDebug()) return;  // without the DEBUG flag the commands do nothing
  engine::BrowserPtr browser = GetBrowser();
  switch (command_id) {
    case kCommandAbout:
      if (native_) native_->ShowAboutDialog();
      return;
    case kCommandExit:
      if (delegate_) delegate_->OnExitRequested(this);
      return;
    case kCommandBack:
    case kCommandForward:
      if (browser) browser->GoForward();
      return;
    case kCommandReload:
      if (browser) browser->Reload();
      return;
    case kCommandStop:
      if (browser) browser->StopLoad();
      return;
    case kCommandFind:
      if (native_) native_->ShowFindDialog();
      return;
    default:
      if (command_id >= kCommandTestFirst && command_id <= kCommandTestLast && delegate_) {
        delegate_->OnTestAction(this, command_id);
      }
      return;
  }
}

void RootWindowWin::OnNativeEditEnter(const std::string& text) {
  engine::BrowserPtr browser = GetBrowser();
  engine::FramePtr frame = browser ? browser->GetMainFrame() : nullptr;
  if (frame) frame->LoadURL(text.substr(0, kMaxEditLine));
}

void RootWindowWin::OnNativeFind(const FindDialogEvent& event) {
  engine::BrowserPtr browser = GetBrowser();
  if (event.closing) {
    if (browser) browser->StopFinding(true);
    find_last_text_.clear();
    find_continues_ = false;
    return;
  }
  if (!event.find_next) return;
  if (event.match_case != find_last_match_case_ || event.text != find_last_text_) {
    // A new search: the running one stops first.
    if (!event.text.empty() && browser) browser->StopFinding(false);
    find_continues_ = false;
    find_last_match_case_ = event.match_case;
    find_last_text_ = event.text;
  }
  if (browser) browser->Find(0, event.text, event.search_down, event.match_case, find_continues_);
  find_continues_ = true;
}

void RootWindowWin::OnNativeDestroyed() {
  if (native_destroyed_) return;
  OnDestroyed();
}

}  // namespace client
