// What a drop target tells the off-screen window about a drag over it. Coordinates of the mouse
// events are client device pixels; operations are the engine's DragOperation masks; each call
// returns the operation the page would do. Engine UI thread.
#pragma once

#include <cstdint>

#include "QZLauncherCEF/engine/OsrHost.h"

namespace client {

class OsrDragEvents {
 public:
  virtual std::uint32_t OnDragEnter(const engine::DragData& drag_data, const engine::MouseEvent& event,
                                    std::uint32_t allowed_operations) = 0;
  virtual std::uint32_t OnDragOver(const engine::MouseEvent& event, std::uint32_t allowed_operations) = 0;
  virtual void OnDragLeave() = 0;
  virtual std::uint32_t OnDrop(const engine::MouseEvent& event, std::uint32_t allowed_operations) = 0;

 protected:
  virtual ~OsrDragEvents() = default;
};

}  // namespace client
