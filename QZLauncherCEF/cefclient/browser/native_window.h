// The native windows of a root window, behind small interfaces so that the window logic runs on
// the recording fake in tests: the top-level window with its window-procedure events, the splash
// window, and the kit that makes both and knows the primary screen. The launcher installs the Qt
// kit (cefclient/qt); tests install a recording one.
//
// Coordinates are device pixels; a window's client area starts at (0, 0).
// Threads: everything runs on the UI thread, and the delegate is called there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

// What the find dialog reports.
struct FindDialogEvent {
  bool closing = false;     // the dialog is going away
  bool find_next = false;   // "Find Next" was pressed
  std::string text;         // at most 80 characters
  bool match_case = false;
  bool search_down = true;
};

// Commands of the debug-only keyboard shortcuts, as the root window gets them.
enum WindowCommand : int {
  kCommandAbout = 104,
  kCommandExit = 105,
  kCommandBack = 200,
  kCommandForward = 201,
  kCommandReload = 202,
  kCommandStop = 203,
  kCommandNoAction = 204,
  kCommandFind = 32501,
  kCommandTestFirst = 32700,
  kCommandTestLast = 32715,
};

class NativeWindow {
 public:
  // The window procedure's events. The window keeps the delegate but never owns it.
  class Delegate {
   public:
    virtual void OnNativeMoved() = 0;
    // The window was resized; `minimized` when it went to the task bar.
    virtual void OnNativeResized(bool minimized) = 0;
    virtual void OnNativeFocused() = 0;
    // The user or PostClose asked the window to close: true keeps it (the delegate closes it
    // later), false lets it be destroyed now.
    virtual bool OnNativeCloseRequested() = 0;
    // Whether a press at `client_point` drags the window (the caption's hit test).
    virtual bool IsNativeDragPoint(const engine::Point& client_point) = 0;
    virtual void OnNativeCommand(int command_id) = 0;
    // Enter in the address field, with the field's text.
    virtual void OnNativeEditEnter(const std::string& text) = 0;
    virtual void OnNativeFind(const FindDialogEvent& event) = 0;
    // The window is gone; no further events follow.
    virtual void OnNativeDestroyed() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  struct Params {
    std::string title;
    std::wstring class_name;
    engine::Rect bounds;             // screen position and size
    std::uint32_t background = 0;    // ARGB; 0 = the toolkit's default
    bool debug_shortcuts = false;    // the debug commands' keyboard shortcuts (OnNativeCommand)
  };

  virtual ~NativeWindow() = default;

  // Makes the window, hidden, without frame or caption. False when it cannot be made.
  virtual bool Create(const Params& params) = 0;
  // The handle browsers are made in (0 before Create and after the window is gone).
  virtual engine::WindowHandle GetHandle() const = 0;
  virtual void Show(engine::ShowMode mode) = 0;
  virtual bool IsVisible() const = 0;
  virtual void SetBounds(const engine::Rect& bounds) = 0;
  // The window's place on the screen.
  virtual engine::Rect GetBounds() const = 0;
  virtual engine::Size GetClientSize() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Activate() = 0;
  // Asks the window to close later (OnNativeCloseRequested follows from the loop).
  virtual void PostClose() = 0;
  // Destroys the window now; OnNativeDestroyed is called before this returns. Safe to repeat.
  virtual void Destroy() = 0;

  // Debug-only controls: the address field (hidden and disabled, as designed), the find dialog
  // and the About box.
  virtual void CreateEditControl(const engine::Rect& bounds, int font_height) = 0;
  virtual void SetEditText(const std::string& text) = 0;
  virtual void ShowFindDialog() = 0;
  virtual void ShowAboutDialog() = 0;
};

// An image for the splash: a file when `file` is not empty, else the built-in image `resource_id`.
struct SplashImage {
  std::string file;
  int resource_id = 0;
  bool operator==(const SplashImage&) const = default;
};

class SplashWindow {
 public:
  virtual ~SplashWindow() = default;
  // Shows the image at its own size, centred on the primary screen, above other windows. An image
  // that cannot be read leaves the window empty (false).
  virtual bool Show(const SplashImage& image) = 0;
  virtual void Close() = 0;
  virtual bool IsVisible() const = 0;
};

class NativeWindowKit {
 public:
  virtual ~NativeWindowKit() = default;

  // The installed kit (null before one is installed). Set(nullptr) uninstalls.
  static NativeWindowKit* Get();
  static void Set(NativeWindowKit* kit);

  virtual std::unique_ptr<NativeWindow> CreateWindow(NativeWindow::Delegate* delegate) = 0;
  virtual std::unique_ptr<SplashWindow> CreateSplash() = 0;
  // The primary screen's size; 0 x 0 when there is none.
  virtual engine::Size GetPrimaryScreenSize() const = 0;
  // The look every root window shares (its class): name and background colour (ARGB).
  virtual void RegisterWindowClass(const std::wstring& class_name, std::uint32_t background) = 0;
};

}  // namespace client
