// The child window an off-screen window (OsrWindowWin) draws into and takes its input from: a Qt
// OpenGL widget in the launcher (installed with SetOsrNativeWindowFactory by the Qt part of the
// shell), a recording fake in tests. It hands the window system's messages to its Host as the
// original platform's window messages would arrive, and offers the few window services the
// off-screen window uses. Coordinates are device pixels: client coordinates from the window's
// top-left corner, screen coordinates of the whole desktop. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_types.h"
#include "QZLauncherCEF/engine/EngineTypes.h"
#include "QZLauncherCEF/engine/RenderHandler.h"

namespace client {

class DataObjectWin;
class DropSourceWin;
class DropTargetWin;

// A key message: key down and up carry the virtual-key code, character messages the UTF-16
// character; `key_flags` is the message's lParam (scan code in bits 16 to 23, bit 24 = extended
// key). The system variants are the ones of system keys as the engine's key events mean them
// (engine::IsSystemKey: Alt held without Control, or F10).
struct OsrKeyMessage {
  enum Kind { kKeyDown, kKeyUp, kChar, kSysKeyDown, kSysKeyUp, kSysChar };
  Kind kind = kKeyDown;
  int key_code = 0;
  std::uint32_t key_flags = 0;
};

// A mouse message: the point in client coordinates (the wheel's in screen coordinates, as the
// original platform gives it), the mouse flags (MK_*) and the message time in milliseconds.
struct OsrMouseMessage {
  enum Kind { kMove, kLeave, kButtonDown, kButtonUp, kWheel };
  Kind kind = kMove;
  int button = 0;  // left 0, middle 1, right 2 (button messages)
  int x = 0;
  int y = 0;
  std::uint32_t mouse_flags = 0;
  std::uint32_t time_ms = 0;
  int wheel_delta = 0;  // 120 per notch, positive away from the user
};

class OsrNativeWindow {
 public:
  // The window's owner. Every call comes on the UI thread from inside the window's event handling.
  class Host {
   public:
    virtual void OnNativeSize() = 0;
    virtual void OnNativeFocus(bool set_focus) = 0;
    virtual void OnNativeCaptureLost() = 0;
    // The window system wants the window drawn again (not after ScheduleRender).
    virtual void OnNativeExposed() = 0;
    // Draw now: the OpenGL context is current.
    virtual void OnNativeRender() = 0;
    virtual void OnNativeKey(const OsrKeyMessage& message) = 0;
    virtual void OnNativeMouse(const OsrMouseMessage& message) = 0;
    // The window is gone (its parent destroyed it, or Destroy).
    virtual void OnNativeDestroyed() = 0;

   protected:
    virtual ~Host() = default;
  };

  virtual ~OsrNativeWindow() = default;

  // Creates the visible child window of `parent` at `rect`, filled with the background colour
  // until drawn, and brings it to the top. False when `parent` is not a window of this process.
  virtual bool Create(engine::WindowHandle parent, const engine::Rect& rect, std::uint32_t background_color,
                      Host* host) = 0;
  virtual void Destroy() = 0;
  // 0 while the window does not exist.
  virtual engine::WindowHandle GetHandle() const = 0;
  virtual bool IsVisible() const = 0;
  virtual void Show() = 0;
  // Moves and sizes the window without changing its place in the Z order.
  virtual void SetBounds(const engine::Rect& rect) = 0;
  virtual engine::Rect GetClientRect() const = 0;
  virtual void SetFocus() = 0;
  virtual engine::Point ClientToScreen(const engine::Point& point) const = 0;
  virtual engine::Point ScreenToClient(const engine::Point& point) const = 0;
  // The mouse pointer in screen coordinates.
  virtual engine::Point GetCursorPos() const = 0;
  // True when the window under the screen point is this one (not a window covering it).
  virtual bool IsWindowAt(const engine::Point& screen_point) const = 0;
  virtual void SetCursor(engine::CursorType cursor) = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual bool HasCapture() const = 0;
  virtual void TrackMouseLeave() = 0;
  // The double-click time (ms) and the rectangle two clicks must share (device pixels).
  virtual std::uint32_t GetDoubleClickTime() const = 0;
  virtual engine::Size GetDoubleClickSize() const = 0;

  // OpenGL: makes the window's context current (creating it the first time); false when the
  // window has no OpenGL. DoneCurrent releases it. ScheduleRender asks for OnNativeRender soon
  // and shows its result.
  virtual bool MakeCurrent() = 0;
  virtual void DoneCurrent() = 0;
  virtual void ScheduleRender() = 0;

  // Drag and drop: drags over the window go to the registered target; DoDragDrop runs the
  // system's drag loop with the data and returns kDragDropSDrop (effect = the drop's effect) or
  // kDragDropSCancel.
  virtual void RegisterDragDrop(std::shared_ptr<DropTargetWin> target) = 0;
  virtual void RevokeDragDrop() = 0;
  virtual HResult DoDragDrop(const DataObjectWin& data_object, const DropSourceWin& drop_source,
                             std::uint32_t allowed_effects, std::uint32_t& effect) = 0;
};

// Makes the native windows of off-screen windows (null factory: none can be made).
using OsrNativeWindowFactory = std::function<std::unique_ptr<OsrNativeWindow>()>;
void SetOsrNativeWindowFactory(OsrNativeWindowFactory factory);
// A new native window from the installed factory; null when none is installed.
std::unique_ptr<OsrNativeWindow> CreateOsrNativeWindow();

}  // namespace client
