// The splash a root window shows while the launcher page loads. It is a window of its own above
// the others; instead of pumping messages on a thread of its own it waits for events on the UI
// thread: whoever changes one of its end conditions calls Update, and the splash closes once the
// page has loaded and the splash hold is released (the page's "Ready"), or the window is gone, or
// the start-up was given up (then without the warning: the one who gave up tells the user).
// A Steam launch keeps it for one second only; for the second game only the first splash of the
// process waits.
//
// Threads: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/native_window.h"

namespace client {

// Built-in splash images.
enum SplashResource : int {
  kSplashTw = 1016,
  kSplashDefault = 1017,
  kSplashKr = 1018,
  kSplashSecondGame = 1019,
  kSplashJp = 1020,
  kSplashCh = 1021,
};

// The image the user may put in the current folder instead of the built-in one.
inline constexpr char kSplashImageFile[] = "SplashImage";

// The splash image for a title and country. `splash_file_readable`: "SplashImage" can be opened
// in the current folder (only some titles and countries use it).
SplashImage ChooseSplashImage(const std::wstring& title, const std::wstring& country, bool splash_file_readable);

class SplashScreen {
 public:
  // The end conditions, read at every check.
  struct State {
    bool page_loaded = false;
    bool splash_hold = true;
    bool page_ready = false;
    bool window_gone = false;
    bool startup_failed = false;  // the start-up was given up: the splash goes without a warning
  };

  explicit SplashScreen(std::function<State()> state);
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // Shows `image` and starts waiting. `steam_launch`: the wait ends after one second.
  // `once_per_process`: a second splash of the process ends at once.
  void Start(const SplashImage& image, bool steam_launch, bool once_per_process);
  // Checks the end conditions; ends the wait when they hold.
  void Update();

  bool waiting() const { return waiting_; }
  bool visible() const { return window_ && window_->IsVisible(); }

 private:
  // Closes the splash; `warn`: tell the user when the page never got ready.
  void End(bool warn);

  std::function<State()> state_;
  std::unique_ptr<SplashWindow> window_;
  bool waiting_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // delayed tasks hold a weak reference
};

}  // namespace client
