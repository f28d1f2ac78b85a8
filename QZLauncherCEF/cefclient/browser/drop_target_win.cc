/*
 * Connects the system's drag-and-drop calls to the OsrDragEvents callback. Each event's screen
 * point becomes a client-coordinate mouse event, with modifiers taken from the key flags. The
 * allowed drop effects become engine operations, and the operation the callback picks goes back as
 * the chosen effect. StartDragging turns the page's drag data into a data object and runs the
 * window's drag loop. It keeps a trimmed copy of the data in current_drag_data_ until the loop
 * returns, so DragEnter reuses it when that drag comes back over this window. After Detach, all
 * four drag handlers return kEUnexpected.
 */
#include "QZLauncherCEF/cefclient/browser/drop_target_win.h"

#include "QZLauncherCEF/cefclient/browser/drop_source_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_native_window.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"

namespace client {

std::shared_ptr<DropTargetWin> DropTargetWin::Create(OsrDragEvents* callback, OsrNativeWindow* window) {
  return std::make_shared<DropTargetWin>(callback, window);
}

engine::MouseEvent DropTargetWin::ToMouseEvent(std::uint32_t key_state, const engine::Point& screen_point) const {
  // Without a window, the screen point is passed on unchanged as the client point.
  const engine::Point client = window_ ? window_->ScreenToClient(screen_point) : screen_point;
  return {client.x, client.y, GetCefMouseModifiers(key_state)};
}

HResult DropTargetWin::DragEnter(const DataObjectWin& data_object, std::uint32_t key_state,
                                 const engine::Point& screen_point, std::uint32_t& effect) {
  if (!callback_) return kEUnexpected;
  // During a drag this window started, the stored copy is used, with file contents and name
  // cleared, instead of reading the data object again.
  const engine::DragData drag_data = current_drag_data_ ? *current_drag_data_ : DataObjectToDragData(data_object);
  const std::uint32_t operation =
      callback_->OnDragEnter(drag_data, ToMouseEvent(key_state, screen_point), DropEffectsToDragOperations(effect));
  effect = DragOperationsToDropEffects(operation);
  return kSOk;
}

HResult DropTargetWin::DragOver(std::uint32_t key_state, const engine::Point& screen_point, std::uint32_t& effect) {
  if (!callback_) return kEUnexpected;
  const std::uint32_t operation =
      callback_->OnDragOver(ToMouseEvent(key_state, screen_point), DropEffectsToDragOperations(effect));
  effect = DragOperationsToDropEffects(operation);
  return kSOk;
}

HResult DropTargetWin::DragLeave() {
  if (!callback_) return kEUnexpected;
  callback_->OnDragLeave();
  return kSOk;
}

HResult DropTargetWin::Drop(const DataObjectWin& data_object, std::uint32_t key_state,
                            const engine::Point& screen_point, std::uint32_t& effect) {
  if (!callback_) return kEUnexpected;
  const std::uint32_t operation =
      callback_->OnDrop(ToMouseEvent(key_state, screen_point), DropEffectsToDragOperations(effect));
  effect = DragOperationsToDropEffects(operation);
  return kSOk;
}

std::uint32_t DropTargetWin::StartDragging(engine::BrowserPtr browser, const engine::DragData& drag_data,
                                           std::uint32_t allowed_operations, int x, int y) {
  const std::shared_ptr<DataObjectWin> data_object = DragDataToDataObject(drag_data);
  const std::shared_ptr<DropSourceWin> drop_source = DropSourceWin::Create();
  const std::uint32_t allowed_effects = DragOperationsToDropEffects(allowed_operations);
  // Coming back over this window, the drag uses the page's own data, without the contents.
  current_drag_data_ = std::make_unique<engine::DragData>(drag_data);
  current_drag_data_->file_contents.clear();
  current_drag_data_->file_name.clear();
  std::uint32_t effect = kDropEffectNone;
  const HResult result =
      window_ ? window_->DoDragDrop(*data_object, *drop_source, allowed_effects, effect) : kDragDropSCancel;
  // Any result other than a drop, including a cancel or a missing window, reports no effect, so
  // the page is told no operation happened.
  if (result != kDragDropSDrop) effect = kDropEffectNone;
  // Cleared once the loop returns, so a later drag from elsewhere reads its own data object.
  current_drag_data_.reset();
  return DropEffectsToDragOperations(effect);
}

}  // namespace client
