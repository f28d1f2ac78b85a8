// A browser (one page view with its frames) and its frames, as the shell sees them. Browsers and
// frames are reference-counted (shared_ptr); a reference may outlive the native object, after
// which its operations do nothing. All methods are called on the UI thread unless noted.
#pragma once

#include <memory>
#include <string>

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace engine {

class OsrHost;

class Frame {
 public:
  virtual ~Frame() = default;
  virtual bool IsMain() const = 0;
  virtual bool IsValid() const = 0;
  virtual std::string GetURL() const = 0;
  // Runs `code` in the frame's main script world; fire-and-forget (no result, no error).
  virtual void ExecuteJavaScript(const std::string& code, const std::string& script_url,
                                 int start_line) = 0;
  virtual void LoadURL(const std::string& url) = 0;
};

using FramePtr = std::shared_ptr<Frame>;

enum class ShowMode { kNormal, kMinimized, kMaximized, kHidden };

class Browser {
 public:
  virtual ~Browser() = default;

  virtual int GetIdentifier() const = 0;
  virtual bool IsPopup() const = 0;
  // The main frame, or null once the browser is gone.
  virtual FramePtr GetMainFrame() = 0;
  // The host calls of an off-screen (windowless) browser; null for a windowed one.
  virtual OsrHost* GetOsrHost() { return nullptr; }

  // Navigation.
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;
  virtual bool IsLoading() const = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Reload() = 0;
  virtual void StopLoad() = 0;

  // Host operations. CloseBrowser asks the client (DoClose) unless forced, then closes.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual void WasResized() {}
  virtual void NotifyMoveOrResizeStarted() {}
  virtual void SetMouseCursorChangeDisabled(bool disabled) { (void)disabled; }
  // Developer tools in a separate window; false when the engine has none.
  virtual bool ShowDevTools(const Point& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;

  // The browser's native window: the top-level window for a browser made without a parent, the
  // child window otherwise; 0 for an off-screen browser.
  virtual WindowHandle GetWindowHandle() const = 0;
  virtual void SetWindowBounds(const Rect& bounds) = 0;
  // Moves the browser's window into `parent` (0: a top-level window of its own).
  virtual void SetParentWindow(WindowHandle parent) = 0;
  virtual Rect GetWindowBounds() const = 0;
  virtual void ShowWindow(ShowMode mode) = 0;
  virtual void SetWindowTitle(const std::string& title) = 0;

  // Find in page: searches `text` forward or backward from the current match (`find_next`: go on
  // from it rather than start over) and highlights the matches. StopFinding ends the search and
  // removes the highlight, and the selection too when asked.
  virtual void Find(int identifier, const std::string& text, bool forward, bool match_case, bool find_next) {}
  virtual void StopFinding(bool clear_selection) {}

  // Renderer side only: sends a message to the browser process.
  virtual void SendProcessMessage(ProcessId target, const ProcessMessage& message) = 0;
};

using BrowserPtr = std::shared_ptr<Browser>;

}  // namespace engine
