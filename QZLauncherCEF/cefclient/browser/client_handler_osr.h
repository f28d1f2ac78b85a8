// The client of an off-screen browser: ClientHandler plus the engine's render callbacks, which it
// forwards, with the browser's creation and closing, to its off-screen delegate (the window that
// shows the rendered frames). Without a delegate the boolean callbacks answer false and the others
// do nothing. The delegate is held weakly and kept alive for each call: a call may run a nested
// event loop (a drag) in which the browser closes and its owner lets the window go. Threads as
// ClientHandler; the off-screen delegate is called and cleared on the engine UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/client_handler.h"
#include "QZLauncherCEF/engine/RenderHandler.h"

namespace client {

class ClientHandlerOsr : public ClientHandler, public engine::RenderHandler {
 public:
  // What the off-screen window answers. Engine UI thread.
  class OsrDelegate {
   public:
    virtual void OnAfterCreated(engine::BrowserPtr browser) = 0;
    virtual void OnBeforeClose(engine::BrowserPtr browser) = 0;
    virtual bool GetRootScreenRect(engine::BrowserPtr browser, engine::Rect& rect) = 0;
    virtual bool GetViewRect(engine::BrowserPtr browser, engine::Rect& rect) = 0;
    virtual bool GetScreenPoint(engine::BrowserPtr browser, int view_x, int view_y, int& screen_x,
                                int& screen_y) = 0;
    virtual bool GetScreenInfo(engine::BrowserPtr browser, engine::ScreenInfo& screen_info) = 0;
    virtual void OnPopupShow(engine::BrowserPtr browser, bool show) = 0;
    virtual void OnPopupSize(engine::BrowserPtr browser, const engine::Rect& rect) = 0;
    virtual void OnPaint(engine::BrowserPtr browser, engine::PaintElementType type,
                         const std::vector<engine::Rect>& dirty_rects, const void* buffer, int width,
                         int height) = 0;
    virtual void OnCursorChange(engine::BrowserPtr browser, engine::CursorType type) = 0;
    virtual bool StartDragging(engine::BrowserPtr browser, const engine::DragData& drag_data,
                               std::uint32_t allowed_operations, int x, int y) = 0;
    virtual void UpdateDragCursor(engine::BrowserPtr browser, std::uint32_t operation) = 0;

   protected:
    virtual ~OsrDelegate() = default;
  };

  // Clients are shared objects: make them with std::make_shared.
  ClientHandlerOsr(Delegate* delegate, std::weak_ptr<OsrDelegate> osr_delegate, const std::string& startup_url)
      : ClientHandler(delegate, true, startup_url), osr_delegate_(std::move(osr_delegate)) {}

  // Forgets the off-screen delegate. Any thread (hops to the engine UI thread).
  void DetachOsrDelegate();
  std::shared_ptr<OsrDelegate> osr_delegate() const { return osr_delegate_.lock(); }

  engine::RenderHandler* GetRenderHandler() override { return this; }
  void OnAfterCreated(engine::BrowserPtr browser) override;
  void OnBeforeClose(engine::BrowserPtr browser) override;

  bool GetRootScreenRect(engine::BrowserPtr browser, engine::Rect& rect) override;
  bool GetViewRect(engine::BrowserPtr browser, engine::Rect& rect) override;
  bool GetScreenPoint(engine::BrowserPtr browser, int view_x, int view_y, int& screen_x,
                      int& screen_y) override;
  bool GetScreenInfo(engine::BrowserPtr browser, engine::ScreenInfo& screen_info) override;
  void OnPopupShow(engine::BrowserPtr browser, bool show) override;
  void OnPopupSize(engine::BrowserPtr browser, const engine::Rect& rect) override;
  void OnPaint(engine::BrowserPtr browser, engine::PaintElementType type,
               const std::vector<engine::Rect>& dirty_rects, const void* buffer, int width,
               int height) override;
  void OnCursorChange(engine::BrowserPtr browser, engine::CursorType type) override;
  bool StartDragging(engine::BrowserPtr browser, const engine::DragData& drag_data,
                     std::uint32_t allowed_operations, int x, int y) override;
  void UpdateDragCursor(engine::BrowserPtr browser, std::uint32_t operation) override;

 private:
  std::weak_ptr<OsrDelegate> osr_delegate_;
};

}  // namespace client
