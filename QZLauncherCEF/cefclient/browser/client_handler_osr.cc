/*
 * Each render callback here locks the weak off-screen delegate into a local shared pointer that
 * lasts for the whole call, then forwards to it. The boolean queries short-circuit to false
 * without touching their output arguments when the delegate is gone. The creation and closing
 * callbacks tell the off-screen window first and then run the ClientHandler base.
 * DetachOsrDelegate is the only writer of the delegate pointer, and it always does its clearing on
 * the engine UI thread.
 */
#include "QZLauncherCEF/cefclient/browser/client_handler_osr.h"

#include "QZLauncherCEF/engine/Engine.h"

namespace client {

void ClientHandlerOsr::DetachOsrDelegate() {
  engine::Engine* e = engine::Engine::Get();
  // Without an engine there is no UI thread to hop to, so the reset happens on the calling thread.
  if (e && !e->CurrentlyOnUiThread()) {
    // shared_from_this yields a ClientHandler pointer, hence the cast. The captured copy keeps
    // this client alive until the posted task runs.
    auto self = std::static_pointer_cast<ClientHandlerOsr>(shared_from_this());
    e->PostUiTask([self] { self->DetachOsrDelegate(); });
    return;
  }
  osr_delegate_.reset();
}

void ClientHandlerOsr::OnAfterCreated(engine::BrowserPtr browser) {
  // The off-screen window learns of the browser before the base class handles its creation.
  if (auto d = osr_delegate_.lock()) d->OnAfterCreated(browser);
  ClientHandler::OnAfterCreated(browser);
}

void ClientHandlerOsr::OnBeforeClose(engine::BrowserPtr browser) {
  // The off-screen window hears of the close before the base class handles it.
  if (auto d = osr_delegate_.lock()) d->OnBeforeClose(browser);
  ClientHandler::OnBeforeClose(browser);
}

bool ClientHandlerOsr::GetRootScreenRect(engine::BrowserPtr browser, engine::Rect& rect) {
  auto d = osr_delegate_.lock();
  // With no delegate, `rect` is left as the engine passed it and the answer is false.
  return d && d->GetRootScreenRect(browser, rect);
}

bool ClientHandlerOsr::GetViewRect(engine::BrowserPtr browser, engine::Rect& rect) {
  auto d = osr_delegate_.lock();
  return d && d->GetViewRect(browser, rect);
}

bool ClientHandlerOsr::GetScreenPoint(engine::BrowserPtr browser, int view_x, int view_y, int& screen_x,
                                      int& screen_y) {
  auto d = osr_delegate_.lock();
  return d && d->GetScreenPoint(browser, view_x, view_y, screen_x, screen_y);
}

bool ClientHandlerOsr::GetScreenInfo(engine::BrowserPtr browser, engine::ScreenInfo& screen_info) {
  auto d = osr_delegate_.lock();
  return d && d->GetScreenInfo(browser, screen_info);
}

void ClientHandlerOsr::OnPopupShow(engine::BrowserPtr browser, bool show) {
  if (auto d = osr_delegate_.lock()) d->OnPopupShow(browser, show);
}

void ClientHandlerOsr::OnPopupSize(engine::BrowserPtr browser, const engine::Rect& rect) {
  if (auto d = osr_delegate_.lock()) d->OnPopupSize(browser, rect);
}

void ClientHandlerOsr::OnPaint(engine::BrowserPtr browser, engine::PaintElementType type,
                               const std::vector<engine::Rect>& dirty_rects, const void* buffer, int width,
                               int height) {
  if (auto d = osr_delegate_.lock()) d->OnPaint(browser, type, dirty_rects, buffer, width, height);
}

void ClientHandlerOsr::OnCursorChange(engine::BrowserPtr browser, engine::CursorType type) {
  if (auto d = osr_delegate_.lock()) d->OnCursorChange(browser, type);
}

bool ClientHandlerOsr::StartDragging(engine::BrowserPtr browser, const engine::DragData& drag_data,
                                     std::uint32_t allowed_operations, int x, int y) {
  auto d = osr_delegate_.lock();
  // The local `d` keeps the window alive through the drag. False when there is no window to start
  // the drag.
  return d && d->StartDragging(browser, drag_data, allowed_operations, x, y);
}

void ClientHandlerOsr::UpdateDragCursor(engine::BrowserPtr browser, std::uint32_t operation) {
  if (auto d = osr_delegate_.lock()) d->UpdateDragCursor(browser, operation);
}

}  // namespace client
