// A native window kit for tests: root windows and splashes that record what they were asked into a
// shared log ("Create(x,y,w,h)", "Show(normal)", "Splash(1018)", ...), keep their state, and play the
// window procedure's side on request. A close request (PostClose) arrives through the installed
// engine's UI task queue, as the message would through the loop. Installs itself for its lifetime.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/native_window.h"
#include "QZLauncherCEF/engine/Engine.h"

namespace shelltest {

using NativeLog = std::vector<std::string>;

// Maps each show mode to the word written in the log, so kMinimized logs "Show(minimized)"; "?"
// covers any value outside the four cases.
inline std::string ShowModeName(engine::ShowMode mode) {
  switch (mode) {
    case engine::ShowMode::kNormal: return "normal";
    case engine::ShowMode::kMinimized: return "minimized";
    case engine::ShowMode::kMaximized: return "maximized";
    case engine::ShowMode::kHidden: return "hidden";
  }
  return "?";
}

// Writes a rectangle as "x,y,w,h" with no spaces, so bounds {10,20,800,600} log as
// "Create(10,20,800,600)".
inline std::string RectText(const engine::Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

// Each call is appended to the shared log and its effect kept in fields, and the delegate hears of
// resizes, closes and destruction. Only a successful Create gives the window a nonzero handle, and
// that handle gates visibility, resize notices, Destroy and DeliverClose.
class RecordingNativeWindow : public client::NativeWindow {
 public:
  RecordingNativeWindow(Delegate* delegate, std::shared_ptr<NativeLog> log, engine::WindowHandle handle)
      : delegate_(delegate), log_(std::move(log)), next_handle_(handle) {}
  // Clears the flag shared with any close task already queued, so that task does nothing once this
  // window is gone.
  ~RecordingNativeWindow() override { *alive_ = false; }

  // Copied from the kit when the window is made; false makes Create log its call and fail, leaving
  // the handle at 0.
  bool create_result = true;

  bool Create(const Params& params) override {
    params_ = params;
    bounds_ = params.bounds;
    Record("Create(" + RectText(params.bounds) + ")");
    if (!create_result) return false;
    handle_ = next_handle_;
    return true;
  }
  engine::WindowHandle GetHandle() const override { return handle_; }
  void Show(engine::ShowMode mode) override {
    Record("Show(" + ShowModeName(mode) + ")");
    // Every mode but kHidden counts as visible; the minimized flag is kept for the resize notice
    // in SetBounds.
    visible_ = mode != engine::ShowMode::kHidden;
    minimized_ = mode == engine::ShowMode::kMinimized;
  }
  bool IsVisible() const override { return handle_ != 0 && visible_; }
  void SetBounds(const engine::Rect& bounds) override {
    Record("SetBounds(" + RectText(bounds) + ")");
    bounds_ = bounds;
    // The delegate is told only between a successful Create and Destroy, and learns whether the
    // last Show minimized the window.
    if (delegate_ && handle_) delegate_->OnNativeResized(minimized_);
  }
  engine::Rect GetBounds() const override { return bounds_; }
  engine::Size GetClientSize() const override { return {bounds_.width, bounds_.height}; }
  void SetTitle(const std::string& title) override { title_ = title; }
  void Activate() override { Record("Activate"); }
  void PostClose() override {
    Record("PostClose");
    // The task holds only a weak reference to the alive flag, so it skips DeliverClose if the
    // window died before the queue ran. Without an installed engine the request is logged but
    // never delivered.
    std::weak_ptr<bool> alive = alive_;
    if (engine::Engine* e = engine::Engine::Get()) {
      e->PostUiTask([this, alive] {
        if (auto a = alive.lock(); a && *a) DeliverClose();
      });
    }
  }
  void Destroy() override {
    // A second Destroy, or one on a window whose Create failed, logs nothing and does not notify
    // the delegate again.
    if (handle_ == 0) return;
    Record("Destroy");
    // The handle is cleared before the delegate is told, so a Destroy reached again from
    // OnNativeDestroyed stops at the check above.
    handle_ = 0;
    visible_ = false;
    delegate_->OnNativeDestroyed();
  }
  void CreateEditControl(const engine::Rect& bounds, int font_height) override {
    Record("CreateEditControl(" + RectText(bounds) + "," + std::to_string(font_height) + ")");
  }
  void SetEditText(const std::string& text) override { edit_text_ = text; }
  void ShowFindDialog() override { Record("ShowFindDialog"); }
  void ShowAboutDialog() override { Record("ShowAboutDialog"); }

  // The window procedure's close: the delegate keeps the window or it is destroyed.
  bool DeliverClose() {
    // A window with no handle ignores the close and reports that it was not kept.
    if (handle_ == 0) return false;
    const bool keep = delegate_->OnNativeCloseRequested();
    if (!keep) Destroy();
    return keep;
  }

  Delegate* delegate() const { return delegate_; }
  const Params& params() const { return params_; }
  const std::string& title() const { return title_; }
  const std::string& edit_text() const { return edit_text_; }

 private:
  void Record(const std::string& call) { log_->push_back(call); }

  Delegate* delegate_;
  std::shared_ptr<NativeLog> log_;
  engine::WindowHandle next_handle_;
  engine::WindowHandle handle_ = 0;
  Params params_;
  engine::Rect bounds_;
  bool visible_ = false;
  bool minimized_ = false;
  std::string title_;
  std::string edit_text_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RecordingSplash : public client::SplashWindow {
 public:
  explicit RecordingSplash(std::shared_ptr<NativeLog> log) : log_(std::move(log)) {}
  bool Show(const client::SplashImage& image) override {
    image_ = image;
    visible_ = true;
    // Logs the image file when one is given, and the resource number otherwise, e.g.
    // "Splash(1018)" for resource 1018 with no file.
    log_->push_back("Splash(" + (image.file.empty() ? std::to_string(image.resource_id) : image.file) + ")");
    return true;
  }
  void Close() override {
    // Only a visible splash logs its closing, so a second Close adds nothing.
    if (visible_) log_->push_back("SplashClosed");
    visible_ = false;
  }
  bool IsVisible() const override { return visible_; }
  const client::SplashImage& image() const { return image_; }

 private:
  std::shared_ptr<NativeLog> log_;
  client::SplashImage image_;
  bool visible_ = false;
};

class RecordingNativeWindowKit : public client::NativeWindowKit {
 public:
  // Remembers the kit installed before and puts it back on destruction, so nested kits unwind in
  // order; copying is deleted so the restore happens once.
  RecordingNativeWindowKit() : previous_(client::NativeWindowKit::Get()) { client::NativeWindowKit::Set(this); }
  ~RecordingNativeWindowKit() override { client::NativeWindowKit::Set(previous_); }
  RecordingNativeWindowKit(const RecordingNativeWindowKit&) = delete;
  RecordingNativeWindowKit& operator=(const RecordingNativeWindowKit&) = delete;

  engine::Size screen{1920, 1080};
  bool create_result = true;
  std::shared_ptr<NativeLog> log = std::make_shared<NativeLog>();
  // Every window and splash made, in order (owned by their root windows).
  std::vector<RecordingNativeWindow*> windows;
  std::vector<RecordingSplash*> splashes;
  std::vector<std::wstring> registered_classes;

  std::unique_ptr<client::NativeWindow> CreateWindow(client::NativeWindow::Delegate* delegate) override {
    // Handles count up from 0x5000 by the number of windows made so far: 0x5000 for the first,
    // 0x5001 for the second, each distinct and nonzero.
    auto window = std::make_unique<RecordingNativeWindow>(delegate, log, 0x5000 + windows.size());
    // Read at creation, so changing the kit's create_result affects only windows made afterwards.
    window->create_result = create_result;
    windows.push_back(window.get());
    return window;
  }
  std::unique_ptr<client::SplashWindow> CreateSplash() override {
    auto splash = std::make_unique<RecordingSplash>(log);
    splashes.push_back(splash.get());
    return splash;
  }
  engine::Size GetPrimaryScreenSize() const override { return screen; }
  // Only the class name is kept; the background value is ignored.
  void RegisterWindowClass(const std::wstring& class_name, std::uint32_t background) override {
    registered_classes.push_back(class_name);
  }

 private:
  client::NativeWindowKit* previous_;
};

}  // namespace shelltest
