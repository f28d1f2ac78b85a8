// The host side of an off-screen (windowless) browser: what the window that shows its frames
// tells it. The browser has no window of its own, so size, visibility, focus, input and drag and
// drop all arrive through these calls; the browser answers through its client's RenderHandler
// (frames, popups, cursors, drag starts). Coordinates are the view's logical pixels.
// Engine UI thread only.
#pragma once

#include <cstdint>

#include "QZLauncherCEF/engine/EngineTypes.h"
#include "QZLauncherCEF/engine/RenderHandler.h"

namespace engine {

enum class MouseButtonType { kLeft = 0, kMiddle = 1, kRight = 2 };

// A mouse position in the view with the event flags (EventFlags) in force.
struct MouseEvent {
  int x = 0;
  int y = 0;
  std::uint32_t modifiers = 0;
};

class OsrHost {
 public:
  virtual ~OsrHost() = default;

  // The view's size or screen changed: the browser asks its render handler again.
  virtual void WasResized() = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void NotifyScreenInfoChanged() = 0;
  // Asks for a fresh frame of the view or of the popup widget.
  virtual void Invalidate(PaintElementType type) = 0;

  virtual void SendKeyEvent(const KeyEvent& event) = 0;
  virtual void SendMouseClickEvent(const MouseEvent& event, MouseButtonType type, bool mouse_up,
                                   int click_count) = 0;
  virtual void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) = 0;
  // Deltas in the original platform's wheel units (120 per notch).
  virtual void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) = 0;
  virtual void SendFocusEvent(bool set_focus) = 0;
  virtual void SendCaptureLostEvent() = 0;

  // A drag from outside (or a drag this browser started, coming back) over the view. The
  // operations are DragOperation masks; the browser reports what it would do through its render
  // handler's UpdateDragCursor.
  virtual void DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                                   std::uint32_t allowed_operations) = 0;
  virtual void DragTargetDragOver(const MouseEvent& event, std::uint32_t allowed_operations) = 0;
  virtual void DragTargetDragLeave() = 0;
  virtual void DragTargetDrop(const MouseEvent& event) = 0;
  // The end of a drag the page started (StartDragging): where it ended and with what operation,
  // then that the system's drag is over.
  virtual void DragSourceEndedAt(int x, int y, std::uint32_t operation) = 0;
  virtual void DragSourceSystemDragEnded() = 0;
};

}  // namespace engine
