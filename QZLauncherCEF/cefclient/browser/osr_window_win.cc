/*
 * Joins one windowless browser to an OsrNativeWindow and an OsrRenderer. Public operations may be
 * called on any thread; PostToUiThread reposts them to the UI thread, where they run again inline.
 * Engine callbacks answer in logical pixels while the native window and the renderer work in
 * device pixels, converted with device_scale_factor_. Native window events, the OnNative* methods,
 * become calls on the engine's OsrHost. The order is: CreateBrowser or ShowPopup make the native
 * window, OnAfterCreated stores the browser and posts Show, the first paint turns on OpenGL, and
 * OnBeforeClose takes everything down; host() is null outside that span, so most handlers do
 * nothing then.
 */
#include "QZLauncherCEF/cefclient/browser/osr_window_win.h"

#include <cstdio>
#include <cstdlib>

#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/engine/OsrHost.h"

namespace client {

namespace {

// 1 is middle, 2 is right, any other value is left.
engine::MouseButtonType ToButtonType(int button) {
  if (button == 1) return engine::MouseButtonType::kMiddle;
  if (button == 2) return engine::MouseButtonType::kRight;
  return engine::MouseButtonType::kLeft;
}

}  // namespace

// The object is always owned by a shared_ptr made here, which shared_from_this throughout the
// class needs. The deleter posts the delete to the UI thread when called elsewhere, and deletes in
// place when there is no engine.
std::shared_ptr<OsrWindowWin> OsrWindowWin::Create(Delegate* delegate, const OsrRenderer::Settings& settings) {
  // The last reference may go away on any thread; the window and OpenGL are UI-thread things.
  return std::shared_ptr<OsrWindowWin>(new OsrWindowWin(delegate, settings), [](OsrWindowWin* window) {
    engine::Engine* e = engine::Engine::Get();
    if (e && !e->CurrentlyOnUiThread()) {
      e->PostUiTask([window] { delete window; });
      return;
    }
    delete window;
  });
}

OsrWindowWin::OsrWindowWin(Delegate* delegate, const OsrRenderer::Settings& settings)
    : delegate_(delegate), renderer_(settings), device_scale_factor_(client::GetDeviceScaleFactor()) {}

// OpenGL is released first, because DisableGL still needs the native window to make its context
// current.
OsrWindowWin::~OsrWindowWin() {
  DisableGL();
  if (native_) native_->Destroy();
}

// Returns true when the task was posted, and the caller then returns; false on the UI thread or
// without an engine, and the caller goes on inline. The task holds a shared_ptr, so the window
// lives until it runs.
bool OsrWindowWin::PostToUiThread(std::function<void(OsrWindowWin&)> task) {
  engine::Engine* e = engine::Engine::Get();
  if (!e || e->CurrentlyOnUiThread()) return false;
  auto self = shared_from_this();
  e->PostUiTask([self, task = std::move(task)] { task(*self); });
  return true;
}

engine::OsrHost* OsrWindowWin::host() const { return browser_ ? browser_->GetOsrHost() : nullptr; }

// ---- public operations ---------------------------------------------------------------------------

void OsrWindowWin::CreateBrowser(engine::WindowHandle parent, const engine::Rect& rect, engine::ClientPtr handler,
                                 const engine::BrowserSettings& settings, engine::RequestContextPtr request_context,
                                 const std::string& startup_url) {
  // Arguments are captured by value, so the reposted call has its own copies.
  if (PostToUiThread([=](OsrWindowWin& w) {
        w.CreateBrowser(parent, rect, handler, settings, request_context, startup_url);
      })) {
    return;
  }
  // The native window comes first because its handle is the browser's parent.
  CreateNativeWindow(parent, rect);
  // Null when the handler is not a ClientHandlerOsr.
  client_ = std::dynamic_pointer_cast<ClientHandlerOsr>(handler);
  engine::WindowInfo info;
  info.windowless = true;
  info.parent = hwnd_;
  info.bounds = rect;
  engine::BrowserSettings browser_settings = settings;
  // A transparent renderer needs a page background with alpha 0 to show the gradient through.
  if (renderer_.IsTransparent()) browser_settings.background_color = OsrRenderer::kTransparentPageBackground;
  if (engine::Engine* e = engine::Engine::Get()) {
    e->CreateBrowser(info, std::move(handler), startup_url, browser_settings, std::move(request_context));
  }
}

void OsrWindowWin::ShowPopup(engine::WindowHandle parent, int x, int y, int width, int height) {
  if (PostToUiThread([=](OsrWindowWin& w) { w.ShowPopup(parent, x, y, width, height); })) return;
  CreateNativeWindow(parent, {x, y, width, height});
  // Without a browser yet, only the window is made and shown.
  if (engine::OsrHost* h = host()) h->WasResized();
  Show();
}

void OsrWindowWin::Show() {
  if (PostToUiThread([](OsrWindowWin& w) { w.Show(); })) return;
  engine::OsrHost* h = host();
  if (!h) return;
  if (hwnd_ && !native_->IsVisible()) native_->Show();
  // WasHidden(false) is sent only after a Hide, so a repeated Show sends only the focus event.
  if (hidden_) {
    h->WasHidden(false);
    hidden_ = false;
  }
  h->SendFocusEvent(true);
}

void OsrWindowWin::Hide() {
  if (PostToUiThread([](OsrWindowWin& w) { w.Hide(); })) return;
  engine::OsrHost* h = host();
  if (!h) return;
  // Only the engine is told; the native window itself stays as it is.
  h->SendFocusEvent(false);
  if (!hidden_) {
    h->WasHidden(true);
    hidden_ = true;
  }
}

void OsrWindowWin::SetBounds(int x, int y, int width, int height) {
  if (PostToUiThread([=](OsrWindowWin& w) { w.SetBounds(x, y, width, height); })) return;
  // Without a native window the bounds are dropped.
  if (hwnd_) native_->SetBounds({x, y, width, height});
}

void OsrWindowWin::SetFocus() {
  if (PostToUiThread([](OsrWindowWin& w) { w.SetFocus(); })) return;
  if (hwnd_) native_->SetFocus();
}

void OsrWindowWin::SetDeviceScaleFactor(float device_scale_factor) {
  if (PostToUiThread([=](OsrWindowWin& w) { w.SetDeviceScaleFactor(device_scale_factor); })) return;
  if (device_scale_factor == device_scale_factor_) return;
  device_scale_factor_ = device_scale_factor;
  // Screen info first, then a resize, so the engine reads the new factor through GetScreenInfo and
  // GetViewRect.
  if (engine::OsrHost* h = host()) {
    h->NotifyScreenInfoChanged();
    h->WasResized();
  }
}

// ---- window ----------------------------------------------------------------------------------------

void OsrWindowWin::CreateNativeWindow(engine::WindowHandle parent, const engine::Rect& rect) {
  // The object is made once; each later call runs Create on it again.
  if (!native_) native_ = CreateOsrNativeWindow();
  // Any failure here ends the process.
  if (!native_ || !native_->Create(parent, rect, renderer_.settings().background_color, this) ||
      native_->GetHandle() == 0) {
    std::fprintf(stderr, "Check failed: hwnd_. \n");
    std::abort();
  }
  hwnd_ = native_->GetHandle();
  client_rect_ = rect;
  // A new drop target is made and registered on each call.
  drop_target_ = DropTargetWin::Create(this, native_.get());
  native_->RegisterDragDrop(drop_target_);
  auto self = shared_from_this();
  const engine::WindowHandle hwnd = hwnd_;
  // The closure holds a shared_ptr, so the delegate hears of the window even if the owner lets go
  // first; it is posted to the main message loop when there is one.
  auto notify = [self, hwnd] {
    if (self->delegate_) self->delegate_->OnOsrNativeWindowCreated(hwnd);
  };
  if (MainMessageLoop* loop = MainMessageLoop::Get()) {
    loop->PostClosure(notify);
  } else {
    notify();
  }
}

// If the context cannot be made current, gl_enabled_ stays false and the next paint tries again.
void OsrWindowWin::EnableGL() {
  if (gl_enabled_ || !native_ || !native_->MakeCurrent()) return;
  renderer_.Initialize();
  native_->DoneCurrent();
  gl_enabled_ = true;
}

void OsrWindowWin::DisableGL() {
  if (!gl_enabled_) return;
  if (native_ && native_->MakeCurrent()) {
    renderer_.Cleanup();
    native_->DoneCurrent();
  }
  // Cleared either way, so the next EnableGL runs Initialize again.
  gl_enabled_ = false;
}

// ---- the browser's off-screen callbacks -----------------------------------------------------------

void OsrWindowWin::OnAfterCreated(engine::BrowserPtr browser) {
  browser_ = browser;
  // Posted so that Show runs after the engine has returned from this callback.
  if (hwnd_) {
    // Shown once the engine has finished making the browser.
    auto self = shared_from_this();
    if (engine::Engine* e = engine::Engine::Get()) e->PostUiTask([self] { self->Show(); });
  }
}

// The browser is dropped first so host() turns null; drops are revoked before the target is
// detached, and OpenGL is released while the native window still exists.
void OsrWindowWin::OnBeforeClose(engine::BrowserPtr browser) {
  if (client_) {
    client_->DetachOsrDelegate();
    client_.reset();
  }
  browser_.reset();
  if (native_) native_->RevokeDragDrop();
  if (drop_target_) drop_target_->Detach();
  drop_target_.reset();
  DisableGL();
  if (native_) native_->Destroy();
  hwnd_ = 0;
}

// client_rect_ is in device pixels and the engine wants logical ones; the origin is always 0, 0
// and the result is always true.
bool OsrWindowWin::GetViewRect(engine::BrowserPtr browser, engine::Rect& rect) {
  rect = {0, 0, DeviceToLogical(client_rect_.width, device_scale_factor_),
          DeviceToLogical(client_rect_.height, device_scale_factor_)};
  return true;
}

bool OsrWindowWin::GetScreenPoint(engine::BrowserPtr browser, int view_x, int view_y, int& screen_x,
                                  int& screen_y) {
  if (!hwnd_) return false;
  // The engine's view point is logical; the native window maps device points to the screen.
  const engine::Point device{LogicalToDevice(view_x, device_scale_factor_),
                             LogicalToDevice(view_y, device_scale_factor_)};
  const engine::Point screen = native_->ClientToScreen(device);
  screen_x = screen.x;
  screen_y = screen.y;
  return true;
}

bool OsrWindowWin::GetScreenInfo(engine::BrowserPtr browser, engine::ScreenInfo& screen_info) {
  if (!hwnd_) return false;
  engine::Rect view_rect;
  GetViewRect(browser, view_rect);
  screen_info.device_scale_factor = device_scale_factor_;
  // The page sees the view itself as its whole screen and its available area.
  screen_info.rect = view_rect;
  screen_info.available_rect = view_rect;
  return true;
}

void OsrWindowWin::OnPopupShow(engine::BrowserPtr browser, bool show) {
  if (!show) {
    // The view is repainted so the popup's pixels in the shared texture are covered.
    renderer_.ClearPopupRects();
    if (engine::OsrHost* h = host()) h->Invalidate(engine::PaintElementType::kView);
  }
  renderer_.OnPopupShow(browser, show);
}

void OsrWindowWin::OnPopupSize(engine::BrowserPtr browser, const engine::Rect& rect) {
  // Converted to device pixels to match the frames the renderer receives.
  renderer_.OnPopupSize(browser, LogicalToDevice(rect, device_scale_factor_));
}

void OsrWindowWin::OnPaint(engine::BrowserPtr browser, engine::PaintElementType type,
                           const std::vector<engine::Rect>& dirty_rects, const void* buffer, int width, int height) {
  // Set while the Invalidate below runs; the context is then already current and is released by
  // the outer call, so the frame goes straight to the renderer.
  if (painting_popup_) {
    // The popup layer redrawn into the frame being painted.
    renderer_.OnPaint(browser, type, dirty_rects, buffer, width, height);
    return;
  }
  EnableGL();
  if (!gl_enabled_ || !native_->MakeCurrent()) return;  // no OpenGL yet: the window asks again when shown
  renderer_.OnPaint(browser, type, dirty_rects, buffer, width, height);
  // A view frame may overwrite the popup in the shared texture, so the popup is asked to paint
  // again.
  if (type == engine::PaintElementType::kView && !renderer_.popup_rect().IsEmpty()) {
    painting_popup_ = true;
    if (engine::OsrHost* h = host()) h->Invalidate(engine::PaintElementType::kPopup);
    painting_popup_ = false;
  }
  native_->DoneCurrent();
  // Only after the context is released is a draw asked for; OnNativeRender then draws the texture.
  native_->ScheduleRender();
}

void OsrWindowWin::OnCursorChange(engine::BrowserPtr browser, engine::CursorType type) {
  if (hwnd_) native_->SetCursor(type);
}

bool OsrWindowWin::StartDragging(engine::BrowserPtr browser, const engine::DragData& drag_data,
                                 std::uint32_t allowed_operations, int x, int y) {
  if (!drop_target_) return false;
  // The system's drag loop is a nested event loop: the browser may close in it and the owner let
  // go of this window. This object and the target stay alive until the call ends, and the drag's
  // end is told only to a browser this window still has.
  const std::shared_ptr<OsrWindowWin> self = shared_from_this();
  // Reset before and after the system drag loop so UpdateDragCursor values from inside it do not
  // outlive it.
  current_drag_op_ = engine::kDragOperationNone;
  std::shared_ptr<DropTargetWin> target = drop_target_;
  const std::uint32_t result = target->StartDragging(browser, drag_data, allowed_operations, x, y);
  current_drag_op_ = engine::kDragOperationNone;
  engine::OsrHost* h = host();
  // The drag counts as handled even when the browser closed during it.
  if (!h || !native_) return true;
  // The drop point is where the cursor is now, in logical view coordinates.
  const engine::Point client = native_->ScreenToClient(native_->GetCursorPos());
  const engine::Point at = DeviceToLogical(client, device_scale_factor_);
  h->DragSourceEndedAt(at.x, at.y, result);
  h->DragSourceSystemDragEnded();
  return true;
}

void OsrWindowWin::UpdateDragCursor(engine::BrowserPtr browser, std::uint32_t operation) {
  // OnDragEnter, OnDragOver and OnDrop return this value to the native drop target.
  current_drag_op_ = operation;
}

// ---- drags over the window ------------------------------------------------------------------------

std::uint32_t OsrWindowWin::OnDragEnter(const engine::DragData& drag_data, const engine::MouseEvent& event,
                                        std::uint32_t allowed_operations) {
  if (engine::OsrHost* h = host()) {
    const engine::MouseEvent logical = ToBrowserPoint(event.x, event.y, event.modifiers, false);
    h->DragTargetDragEnter(drag_data, logical, allowed_operations);
    // An enter is followed at once by an over at the same point.
    h->DragTargetDragOver(logical, allowed_operations);
  }
  return current_drag_op_;
}

std::uint32_t OsrWindowWin::OnDragOver(const engine::MouseEvent& event, std::uint32_t allowed_operations) {
  if (engine::OsrHost* h = host()) {
    h->DragTargetDragOver(ToBrowserPoint(event.x, event.y, event.modifiers, false), allowed_operations);
  }
  return current_drag_op_;
}

void OsrWindowWin::OnDragLeave() {
  if (engine::OsrHost* h = host()) h->DragTargetDragLeave();
}

std::uint32_t OsrWindowWin::OnDrop(const engine::MouseEvent& event, std::uint32_t allowed_operations) {
  if (engine::OsrHost* h = host()) {
    const engine::MouseEvent logical = ToBrowserPoint(event.x, event.y, event.modifiers, false);
    // The drop point is sent as an over first, then the drop; drags never use the popup offset.
    h->DragTargetDragOver(logical, allowed_operations);
    h->DragTargetDrop(logical);
  }
  return current_drag_op_;
}

// ---- window messages --------------------------------------------------------------------------------

void OsrWindowWin::OnNativeSize() {
  if (!native_) return;
  // GetViewRect reads this rectangle, so it is updated before the engine is told to resize.
  client_rect_ = native_->GetClientRect();
  if (engine::OsrHost* h = host()) h->WasResized();
}

void OsrWindowWin::OnNativeFocus(bool set_focus) {
  if (engine::OsrHost* h = host()) h->SendFocusEvent(set_focus);
}

void OsrWindowWin::OnNativeCaptureLost() {
  if (engine::OsrHost* h = host()) h->SendCaptureLostEvent();
}

void OsrWindowWin::OnNativeExposed() {
  // Asks for a whole new view frame; this also covers paints dropped while OpenGL was not ready.
  if (engine::OsrHost* h = host()) h->Invalidate(engine::PaintElementType::kView);
}

void OsrWindowWin::OnNativeRender() {
  // Before OpenGL is turned on nothing is drawn.
  if (gl_enabled_) renderer_.Render();
}

// Methods guarded by hwnd_ stop using the native window from here on.
void OsrWindowWin::OnNativeDestroyed() { hwnd_ = 0; }

void OsrWindowWin::OnNativeKey(const OsrKeyMessage& message) {
  const bool down = message.kind == OsrKeyMessage::kKeyDown || message.kind == OsrKeyMessage::kSysKeyDown;
  const bool up = message.kind == OsrKeyMessage::kKeyUp || message.kind == OsrKeyMessage::kSysKeyUp;
  // Tracked before the host check, so the Caps Lock state is kept even without a browser.
  if (message.key_code == kVkCapital && (down || up)) caps_lock_held_ = down;
  engine::OsrHost* h = host();
  if (!h) return;
  engine::KeyEvent event;
  event.windows_key_code = message.key_code;
  event.native_key_code = static_cast<int>(message.key_flags);
  // Down and system-down messages become raw key downs, up messages key ups, the rest characters.
  event.type = down ? engine::KeyEventType::kRawKeyDown : up ? engine::KeyEventType::kKeyUp : engine::KeyEventType::kChar;
  // The character is the key code cut to 16 bits.
  if (event.type == engine::KeyEventType::kChar) event.character = static_cast<char16_t>(message.key_code);
  event.modifiers = GetCefKeyboardModifiers(message.key_code, message.key_flags);
  event.is_system_key = message.kind == OsrKeyMessage::kSysKeyDown || message.kind == OsrKeyMessage::kSysKeyUp ||
                        message.kind == OsrKeyMessage::kSysChar;
  h->SendKeyEvent(event);

  // While Caps Lock is held, every key message tells the page the toggle state of that moment.
  if (IsKeyDown(kVkCapital) || caps_lock_held_) {
    if (engine::FramePtr frame = browser_ ? browser_->GetMainFrame() : nullptr) {
      const bool on = (event.modifiers & engine::kEventFlagCapsLockOn) != 0;
      // Runs in the main frame, at its current address.
      frame->ExecuteJavaScript(on ? "setCapsLock('true')" : "setCapsLock('false')", frame->GetURL(), 0);
    }
  }
}

engine::MouseEvent OsrWindowWin::ToBrowserPoint(int x, int y, std::uint32_t modifiers, bool popup_offset) const {
  // The popup offset is in device pixels, so it is applied before the conversion to logical ones.
  if (popup_offset) renderer_.ApplyPopupOffset(x, y);
  const engine::Point logical = DeviceToLogical(engine::Point{x, y}, device_scale_factor_);
  return {logical.x, logical.y, modifiers};
}

void OsrWindowWin::OnNativeMouse(const OsrMouseMessage& message) {
  if (!native_) return;
  const bool button_down = message.kind == OsrMouseMessage::kButtonDown;
  bool cancel_previous_click = false;
  if (button_down || message.kind == OsrMouseMessage::kMove || message.kind == OsrMouseMessage::kLeave) {
    const engine::Size area = native_->GetDoubleClickSize();
    // E.g. a 4 x 4 area and a last click at (100,100): a move to (103,100) is 3 > 2 away and
    // cancels; so does any gap longer than the double-click time.
    cancel_previous_click = std::abs(last_click_x_ - message.x) > area.width / 2 ||
                            std::abs(last_click_y_ - message.y) > area.height / 2 ||
                            (static_cast<double>(message.time_ms) - last_click_time_) > native_->GetDoubleClickTime();
    // Moves and leaves reset the click state here; a press passes the flag on and restarts
    // counting in OnMouseButtonDown.
    if (cancel_previous_click && !button_down) {
      last_click_count_ = 0;
      last_click_x_ = 0;
      last_click_y_ = 0;
      last_click_time_ = 0;
    }
  }

  engine::OsrHost* h = host();
  switch (message.kind) {
    case OsrMouseMessage::kButtonDown:
      OnMouseButtonDown(message, cancel_previous_click);
      break;
    case OsrMouseMessage::kButtonUp:
      OnMouseButtonUp(message);
      break;
    case OsrMouseMessage::kMove:
      // Asked once per entry; a leave clears the flag so the next move asks again.
      if (!mouse_tracking_) {
        native_->TrackMouseLeave();
        mouse_tracking_ = true;
      }
      if (h) h->SendMouseMoveEvent(ToBrowserPoint(message.x, message.y, GetCefMouseModifiers(message.mouse_flags), true), false);
      break;
    case OsrMouseMessage::kLeave:
      mouse_tracking_ = false;
      if (h) {
        // The leave uses the cursor's current position, with the mouse-leave flag set.
        const engine::Point at = native_->ScreenToClient(native_->GetCursorPos());
        h->SendMouseMoveEvent(ToBrowserPoint(at.x, at.y, GetCefMouseModifiers(message.mouse_flags), false), true);
      }
      break;
    case OsrMouseMessage::kWheel: {
      // Only when this window is under the point: not over a window that covers it.
      const engine::Point screen{message.x, message.y};
      if (!h || !native_->IsWindowAt(screen)) break;
      const engine::Point at = native_->ScreenToClient(screen);
      const engine::MouseEvent event = ToBrowserPoint(at.x, at.y, GetCefMouseModifiers(message.mouse_flags), true);
      // With Shift held the wheel's delta goes to the horizontal axis.
      const bool horizontal = IsKeyDown(kVkShift);
      h->SendMouseWheelEvent(event, horizontal ? message.wheel_delta : 0, horizontal ? 0 : message.wheel_delta);
      break;
    }
  }
}

void OsrWindowWin::OnMouseButtonDown(const OsrMouseMessage& message, bool cancel_previous_click) {
  // Capture and focus are taken even for presses that are not passed on.
  native_->SetCapture();
  native_->SetFocus();
  // Shift-clicks and middle-button presses are not passed on (their releases are).
  if (message.mouse_flags & (kMkShift | kMkMButton)) return;
  // E.g. a third quick press of the same button in place gives a count of 3; the origin moves only
  // when a new sequence starts, so distance is measured from its first press.
  if (!cancel_previous_click && message.button == last_click_button_) {
    ++last_click_count_;
  } else {
    last_click_count_ = 1;
    last_click_x_ = message.x;
    last_click_y_ = message.y;
  }
  last_click_time_ = message.time_ms;
  last_click_button_ = message.button;
  engine::OsrHost* h = host();
  if (!h) return;
  // Kept for the release check in OnMouseButtonUp.
  last_mouse_down_on_view_ = !renderer_.IsOverPopupWidget(message.x, message.y);
  h->SendMouseClickEvent(ToBrowserPoint(message.x, message.y, GetCefMouseModifiers(message.mouse_flags), true),
                         ToButtonType(message.button), false, last_click_count_);
}

void OsrWindowWin::OnMouseButtonUp(const OsrMouseMessage& message) {
  if (native_->HasCapture()) native_->ReleaseCapture();
  engine::OsrHost* h = host();
  if (!h) return;
  // A press on the view released over a popup that was moved into the view: the release belongs
  // to neither.
  if (last_mouse_down_on_view_ && renderer_.IsOverPopupWidget(message.x, message.y) &&
      (renderer_.GetPopupXOffset() || renderer_.GetPopupYOffset())) {
    return;
  }
  // The release carries the count of the last press.
  h->SendMouseClickEvent(ToBrowserPoint(message.x, message.y, GetCefMouseModifiers(message.mouse_flags), true),
                         ToButtonType(message.button), true, last_click_count_);
}

}  // namespace client
