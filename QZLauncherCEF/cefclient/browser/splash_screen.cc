/*
 * Picks the splash image for a title and country, and runs the splash's wait on the UI thread.
 * Start shows the window, then does one of three things: it arms a one-second task, ends at once
 * for a repeated once-per-process splash, or checks the state. Update rechecks the caller's State
 * on each event. End closes the window and may post a warning.
 */
#include "QZLauncherCEF/cefclient/browser/splash_screen.h"

#include "Platform/Prompt.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/engine/Engine.h"

namespace client {

namespace {

// The second game's splash waits once per process.
bool g_splash_waited = false;

bool IsOneOf(const std::wstring& value, std::initializer_list<const wchar_t*> options) {
  for (const wchar_t* option : options) {
    if (value == option) return true;
  }
  return false;
}

}  // namespace

// Only the listed countries use the user's file. For example, "JP" without the file gives
// kSplashJp, "KR" skips the list and gives kSplashKr, and "DE" gives kSplashDefault.
SplashImage ChooseSplashImage(const std::wstring& title, const std::wstring& country, bool splash_file_readable) {
  if (title == L"CINDERFIELD") {
    return splash_file_readable ? SplashImage{kSplashImageFile, 0} : SplashImage{"", kSplashSecondGame};
  }
  if (IsOneOf(country, {L"TH", L"ID", L"TR", L"RU", L"JP", L"TW", L"NA", L"CH"})) {
    if (splash_file_readable) return {kSplashImageFile, 0};
    if (country == L"TW") return {"", kSplashTw};
    if (country == L"JP") return {"", kSplashJp};
    if (country == L"CH") return {"", kSplashCh};
    return {"", kSplashDefault};
  }
  return {"", country == L"KR" ? kSplashKr : kSplashDefault};
}

SplashScreen::SplashScreen(std::function<State()> state) : state_(std::move(state)) {}

SplashScreen::~SplashScreen() {
  if (window_) window_->Close();
}

void SplashScreen::Start(const SplashImage& image, bool steam_launch, bool once_per_process) {
  if (NativeWindowKit* kit = NativeWindowKit::Get()) window_ = kit->CreateSplash();
  if (window_) window_->Show(image);
  if (steam_launch) {
    // A Steam launch shows the splash for one second whatever the page does.
    waiting_ = true;
    // The task checks alive_ through this weak copy, so it does nothing once the splash is
    // destroyed. It also checks waiting_, so an earlier end is not repeated.
    std::weak_ptr<int> alive = alive_;
    if (engine::Engine* e = engine::Engine::Get()) {
      e->PostDelayedUiTask([this, alive] {
        if (alive.lock() && waiting_) End(false);
      }, 1000);
    }
    return;
  }
  if (once_per_process) {
    if (g_splash_waited) {
      // The repeated splash ends without the warning.
      End(false);
      return;
    }
    g_splash_waited = true;
  }
  waiting_ = true;
  Update();
}

void SplashScreen::Update() {
  if (!waiting_) return;
  const State state = state_();
  // A failed start-up wins over every other condition. A loaded page keeps the splash up while
  // splash_hold is still true.
  if (state.startup_failed) {
    End(false);
  } else if ((state.page_loaded && !state.splash_hold) || state.window_gone) {
    End(true);
  }
}

void SplashScreen::End(bool warn) {
  waiting_ = false;
  if (window_) window_->Close();
  // No warning when the page got ready, so a splash ended by the window going away warns only if
  // the page never became ready.
  if (!warn || state_().page_ready) return;
  LauncherConfig* config = LauncherConfig::getInstance();
  if (config->isSilentMode()) return;
  // Shown from the loop, never from inside the window callback that ended the wait.
  const std::wstring text = config->getUiString(ePatcherUiText_StartupTimeout, L"");
  if (engine::Engine* e = engine::Engine::Get()) {
    e->PostUiTask([text] {
      platform::PromptRequest request;
      request.caption = L"warning";
      request.text = text;
      request.icon = platform::PromptIcon::Warning;
      platform::showPrompt(request);
    });
  }
}

}  // namespace client
