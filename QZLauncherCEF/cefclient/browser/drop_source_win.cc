/*
 * Decides each step of the system's drag loop: Escape cancels first, even with the button already
 * released; a released left button drops; otherwise the drag goes on.
 */
#include "QZLauncherCEF/cefclient/browser/drop_source_win.h"

#include "QZLauncherCEF/cefclient/browser/util_win.h"

namespace client {

HResult DropSourceWin::QueryContinueDrag(bool escape_pressed, std::uint32_t key_state) const {
  if (escape_pressed) return kDragDropSCancel;
  if (!(key_state & kMkLButton)) return kDragDropSDrop;
  return kSOk;
}

}  // namespace client
