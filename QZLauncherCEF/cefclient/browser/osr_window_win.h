// The native host of an off-screen (windowless) browser: a child window of the root window (an
// OsrNativeWindow, a Qt OpenGL widget in the launcher) with an OsrRenderer that draws the
// browser's frames, and a DropTargetWin for drag and drop. As the browser's off-screen delegate it
// receives the frames, popups, cursors, screen questions and drag starts; as the window's host it
// turns key, mouse, focus, size and paint messages into the browser host's input calls
// (OsrHost): click counting, the popup offset of mouse points, device to logical pixels. While
// the Caps Lock key is held it tells the page the Caps Lock state with every key message
// ("setCapsLock('true')" or "setCapsLock('false')").
//
// Frames are uploaded as they come; drawing is scheduled with the window (one draw for any number
// of frames between two draws). OpenGL is switched on by the first frame the window can take and
// off when the browser closes.
//
// Threads: the public operations may be called from any thread and run on the engine UI thread
// (posting themselves there with copied arguments); everything else runs on the engine UI thread.
// Shared object: made with Create; the last reference is released on the engine UI thread, and
// posted work holds a reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/client_handler_osr.h"
#include "QZLauncherCEF/cefclient/browser/drop_target_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_events.h"
#include "QZLauncherCEF/cefclient/browser/osr_native_window.h"
#include "QZLauncherCEF/cefclient/browser/osr_renderer.h"
#include "QZLauncherCEF/engine/Engine.h"

namespace client {

class OsrWindowWin : public ClientHandlerOsr::OsrDelegate,
                     public OsrDragEvents,
                     public OsrNativeWindow::Host,
                     public std::enable_shared_from_this<OsrWindowWin> {
 public:
  // What the window tells its owner (the off-screen browser window). Main thread.
  class Delegate {
   public:
    virtual void OnOsrNativeWindowCreated(engine::WindowHandle hwnd) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  static std::shared_ptr<OsrWindowWin> Create(Delegate* delegate, const OsrRenderer::Settings& settings);
  ~OsrWindowWin() override;

  // Forgets the delegate (the owner is going away). Main thread.
  void DetachDelegate() { delegate_ = nullptr; }

  // Creates the window in `parent` at `rect` (device pixels), then a windowless browser for
  // `startup_url` with `handler` (a ClientHandlerOsr) as its client. The process stops when the
  // window cannot be made ("Check failed: hwnd_. "): there is nothing to show the page in.
  void CreateBrowser(engine::WindowHandle parent, const engine::Rect& rect, engine::ClientPtr handler,
                     const engine::BrowserSettings& settings, engine::RequestContextPtr request_context,
                     const std::string& startup_url);
  // Creates the window for a popup browser that already exists, sizes the browser and shows it.
  void ShowPopup(engine::WindowHandle parent, int x, int y, int width, int height);
  void Show();
  void Hide();
  void SetBounds(int x, int y, int width, int height);
  void SetFocus();
  void SetDeviceScaleFactor(float device_scale_factor);

  // The window (0 when there is none). UI thread.
  engine::WindowHandle hwnd() const { return hwnd_; }
  float device_scale_factor() const { return device_scale_factor_; }
  const OsrRenderer& renderer() const { return renderer_; }

  // ClientHandlerOsr::OsrDelegate.
  void OnAfterCreated(engine::BrowserPtr browser) override;
  void OnBeforeClose(engine::BrowserPtr browser) override;
  bool GetRootScreenRect(engine::BrowserPtr browser, engine::Rect& rect) override { return false; }
  bool GetViewRect(engine::BrowserPtr browser, engine::Rect& rect) override;
  bool GetScreenPoint(engine::BrowserPtr browser, int view_x, int view_y, int& screen_x, int& screen_y) override;
  bool GetScreenInfo(engine::BrowserPtr browser, engine::ScreenInfo& screen_info) override;
  void OnPopupShow(engine::BrowserPtr browser, bool show) override;
  void OnPopupSize(engine::BrowserPtr browser, const engine::Rect& rect) override;
  void OnPaint(engine::BrowserPtr browser, engine::PaintElementType type, const std::vector<engine::Rect>& dirty_rects,
               const void* buffer, int width, int height) override;
  void OnCursorChange(engine::BrowserPtr browser, engine::CursorType type) override;
  bool StartDragging(engine::BrowserPtr browser, const engine::DragData& drag_data, std::uint32_t allowed_operations,
                     int x, int y) override;
  void UpdateDragCursor(engine::BrowserPtr browser, std::uint32_t operation) override;

  // OsrDragEvents (client device pixels in, logical pixels to the browser).
  std::uint32_t OnDragEnter(const engine::DragData& drag_data, const engine::MouseEvent& event,
                            std::uint32_t allowed_operations) override;
  std::uint32_t OnDragOver(const engine::MouseEvent& event, std::uint32_t allowed_operations) override;
  void OnDragLeave() override;
  std::uint32_t OnDrop(const engine::MouseEvent& event, std::uint32_t allowed_operations) override;

  // OsrNativeWindow::Host.
  void OnNativeSize() override;
  void OnNativeFocus(bool set_focus) override;
  void OnNativeCaptureLost() override;
  void OnNativeExposed() override;
  void OnNativeRender() override;
  void OnNativeKey(const OsrKeyMessage& message) override;
  void OnNativeMouse(const OsrMouseMessage& message) override;
  void OnNativeDestroyed() override;

 private:
  OsrWindowWin(Delegate* delegate, const OsrRenderer::Settings& settings);

  // Runs `task` with this object on the engine UI thread: now when already there.
  bool PostToUiThread(std::function<void(OsrWindowWin&)> task);
  void CreateNativeWindow(engine::WindowHandle parent, const engine::Rect& rect);
  void EnableGL();
  void DisableGL();
  engine::OsrHost* host() const;
  // A client point as the browser takes it: the popup offset when over the popup, then logical.
  engine::MouseEvent ToBrowserPoint(int x, int y, std::uint32_t modifiers, bool popup_offset) const;
  void OnMouseButtonDown(const OsrMouseMessage& message, bool cancel_previous_click);
  void OnMouseButtonUp(const OsrMouseMessage& message);

  Delegate* delegate_;
  OsrRenderer renderer_;
  std::unique_ptr<OsrNativeWindow> native_;
  engine::WindowHandle hwnd_ = 0;
  bool gl_enabled_ = false;
  engine::Rect client_rect_;
  float device_scale_factor_;
  engine::BrowserPtr browser_;
  std::shared_ptr<ClientHandlerOsr> client_;
  std::shared_ptr<DropTargetWin> drop_target_;
  std::uint32_t current_drag_op_ = engine::kDragOperationNone;
  bool painting_popup_ = false;
  bool hidden_ = false;
  bool mouse_tracking_ = false;
  bool caps_lock_held_ = false;  // the Caps Lock key is down (seen from this window's key messages)
  int last_click_x_ = 0;
  int last_click_y_ = 0;
  int last_click_button_ = 0;
  int last_click_count_ = 0;
  double last_click_time_ = 0;
  bool last_mouse_down_on_view_ = false;
};

}  // namespace client
