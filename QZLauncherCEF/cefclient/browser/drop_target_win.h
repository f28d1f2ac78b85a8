// The drop target of an off-screen window: turns the system's drags over the window into the
// off-screen window's drag events (OsrDragEvents), and runs the system's drag loop for a drag the
// page starts. Points arrive in screen coordinates and go on in client coordinates; drop effects
// and engine drag operations are converted both ways. Shared object (std::shared_ptr).
// One thread: the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "QZLauncherCEF/cefclient/browser/data_object_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_events.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_types.h"
#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/RenderHandler.h"

namespace client {

class OsrNativeWindow;

class DropTargetWin {
 public:
  // `callback` and `window` are not owned and must outlive the target's use.
  static std::shared_ptr<DropTargetWin> Create(OsrDragEvents* callback, OsrNativeWindow* window);
  DropTargetWin(OsrDragEvents* callback, OsrNativeWindow* window) : callback_(callback), window_(window) {}

  // `key_state`: mouse flags (MK_*); `effect`: allowed drop effects in, the chosen one out.
  // kEUnexpected without a callback.
  HResult DragEnter(const DataObjectWin& data_object, std::uint32_t key_state, const engine::Point& screen_point,
                    std::uint32_t& effect);
  HResult DragOver(std::uint32_t key_state, const engine::Point& screen_point, std::uint32_t& effect);
  HResult DragLeave();
  HResult Drop(const DataObjectWin& data_object, std::uint32_t key_state, const engine::Point& screen_point,
               std::uint32_t& effect);

  // Runs the system's drag loop for drag data the page offers; the engine operation it ended with
  // (none when it was cancelled).
  std::uint32_t StartDragging(engine::BrowserPtr browser, const engine::DragData& drag_data,
                              std::uint32_t allowed_operations, int x, int y);

  // Forgets the callback (the window is going away).
  void Detach() { callback_ = nullptr; }

 private:
  engine::MouseEvent ToMouseEvent(std::uint32_t key_state, const engine::Point& screen_point) const;

  OsrDragEvents* callback_;
  OsrNativeWindow* window_;
  // The data of a drag this window started, while it lasts: a drag coming back over the window
  // uses it instead of reading the data object again.
  std::unique_ptr<engine::DragData> current_drag_data_;
};

}  // namespace client
