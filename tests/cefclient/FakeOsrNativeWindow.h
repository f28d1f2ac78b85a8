// A native window for off-screen windows in tests: records what the window was asked ("Name(...)"),
// answers from fields the test sets (client size, where the client area is on the screen, the
// cursor, which window is under a point, double-click limits, what a drag loop ends with) and has
// no OpenGL. Install() makes every off-screen window get one; the test reaches them through
// `made`. UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/data_object_win.h"
#include "QZLauncherCEF/cefclient/browser/drop_target_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_mime.h"
#include "QZLauncherCEF/cefclient/browser/osr_native_window.h"

namespace shelltest {

class FakeOsrNativeWindow : public client::OsrNativeWindow {
 public:
  // Known parents: windows with other handles cannot be made.
  static constexpr engine::WindowHandle kParent = 0x5000;
  static constexpr engine::WindowHandle kHandle = 0x6000;

  // Installs a factory of fake windows for its lifetime.
  class Scope {
   public:
    Scope() {
      client::SetOsrNativeWindowFactory([this] {
        auto window = std::make_unique<FakeOsrNativeWindow>();
        made.push_back(window.get());
        return window;
      });
    }
    ~Scope() { client::SetOsrNativeWindowFactory(nullptr); }
    FakeOsrNativeWindow* last() const { return made.empty() ? nullptr : made.back(); }
    std::vector<FakeOsrNativeWindow*> made;  // owned by their off-screen windows
  };

  ~FakeOsrNativeWindow() override {
    if (on_destroyed) on_destroyed();
  }

  bool Create(engine::WindowHandle parent, const engine::Rect& rect, std::uint32_t background_color,
              Host* host) override {
    calls.push_back("Create(" + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                    std::to_string(rect.width) + "," + std::to_string(rect.height) + ")");
    if (parent != kParent) return false;
    host_ = host;
    client_rect = {0, 0, rect.width, rect.height};
    created = true;
    visible = true;
    return true;
  }
  void Destroy() override {
    calls.push_back("Destroy()");
    created = false;
  }
  engine::WindowHandle GetHandle() const override { return created ? kHandle : 0; }
  bool IsVisible() const override { return visible; }
  void Show() override {
    calls.push_back("Show()");
    visible = true;
  }
  void SetBounds(const engine::Rect& rect) override {
    calls.push_back("SetBounds(" + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                    std::to_string(rect.width) + "," + std::to_string(rect.height) + ")");
  }
  engine::Rect GetClientRect() const override { return client_rect; }
  void SetFocus() override { calls.push_back("SetFocus()"); }
  engine::Point ClientToScreen(const engine::Point& p) const override { return {p.x + origin.x, p.y + origin.y}; }
  engine::Point ScreenToClient(const engine::Point& p) const override { return {p.x - origin.x, p.y - origin.y}; }
  engine::Point GetCursorPos() const override { return cursor; }
  bool IsWindowAt(const engine::Point&) const override { return window_at_point; }
  void SetCursor(engine::CursorType type) override { cursors.push_back(type); }
  void SetCapture() override { capture = true; }
  void ReleaseCapture() override { capture = false; }
  bool HasCapture() const override { return capture; }
  void TrackMouseLeave() override { calls.push_back("TrackMouseLeave()"); }
  std::uint32_t GetDoubleClickTime() const override { return 500; }
  engine::Size GetDoubleClickSize() const override { return {4, 4}; }
  bool MakeCurrent() override { return false; }  // no OpenGL here
  void DoneCurrent() override {}
  void ScheduleRender() override { calls.push_back("ScheduleRender()"); }
  void RegisterDragDrop(std::shared_ptr<client::DropTargetWin> target) override { drop_target = std::move(target); }
  void RevokeDragDrop() override {
    calls.push_back("RevokeDragDrop()");
    drop_target.reset();
  }
  client::HResult DoDragDrop(const client::DataObjectWin& data_object, const client::DropSourceWin&,
                             std::uint32_t allowed_effects, std::uint32_t& effect) override {
    dragged = client::DataObjectToMime(data_object);
    dragged_effects = allowed_effects;
    // Like the real loop, nothing of this window is touched once the loop has run: what runs in it
    // may delete the window.
    const std::uint32_t end_effect = drag_effect;
    const client::HResult end_result = drag_result;
    const std::function<void()> during = during_drag;
    if (during) during();
    effect = end_effect;
    return end_result;
  }

  // The window system's side.
  void Key(client::OsrKeyMessage::Kind kind, int code, std::uint32_t flags = 0) { host_->OnNativeKey({kind, code, flags}); }
  void Mouse(const client::OsrMouseMessage& message) { host_->OnNativeMouse(message); }
  Host* host() const { return host_; }

  std::vector<std::string> calls;
  bool created = false;
  bool visible = false;
  engine::Rect client_rect;
  engine::Point origin{100, 50};  // the client area's top-left on the screen
  engine::Point cursor;
  bool window_at_point = true;
  bool capture = false;
  std::vector<engine::CursorType> cursors;
  std::shared_ptr<client::DropTargetWin> drop_target;
  // The drag loop: what it saw, what it ends with, and what happens while it runs.
  std::vector<client::MimeEntry> dragged;
  std::uint32_t dragged_effects = 0;
  client::HResult drag_result = client::kDragDropSCancel;
  std::uint32_t drag_effect = 0;
  std::function<void()> during_drag;
  // Called when the off-screen window that owns it deletes it.
  std::function<void()> on_destroyed;

 private:
  Host* host_ = nullptr;
};

}  // namespace shelltest
