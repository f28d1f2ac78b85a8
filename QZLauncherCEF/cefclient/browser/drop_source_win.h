// The source side of a drag the page starts: tells the system's drag loop when to stop. Escape
// cancels the drag, letting go of the left button drops it, and the system's cursors are used.
// Shared object (std::shared_ptr). One thread: the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_types.h"

namespace client {

class DropSourceWin {
 public:
  static std::shared_ptr<DropSourceWin> Create() { return std::make_shared<DropSourceWin>(); }

  // `key_state`: the mouse flags (MK_*) at that moment.
  HResult QueryContinueDrag(bool escape_pressed, std::uint32_t key_state) const;
  HResult GiveFeedback(std::uint32_t effect) const { return kDragDropSUseDefaultCursors; }
};

}  // namespace client
