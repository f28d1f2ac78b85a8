// Draws the frames of an off-screen browser with OpenGL's fixed-function pipeline (a compatibility
// context): one texture holds the view, the popup widget (a select list) is written into the same
// texture at its place, and one textured quad fills the viewport. It can outline the last updated
// rectangle and blend a transparent page over a fixed red-to-blue background gradient.
//
// Every size and rectangle the engine hands in is checked against the view before it reaches
// OpenGL: frames without pixels or larger than the context's textures are dropped, dirty
// rectangles are cut to the frame, a popup frame is written only inside the view, and nothing is
// written before the view's texture exists.
//
// The window makes its OpenGL context current around Initialize, Cleanup, OnPaint and Render; the
// renderer never touches windows or contexts. The popup geometry (popup rectangle, offset) needs no
// context. One thread: the engine UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/EngineTypes.h"
#include "QZLauncherCEF/engine/RenderHandler.h"

namespace client {

class OsrRenderer {
 public:
  // transparent_painting ("transparent-painting-enabled"), show_update_rect ("show-update-rect"),
  // background_color ("background-color"): filled by the main context from the switches.
  using Settings = engine::OsrSettings;
  // The page background a transparent browser is made with: alpha 0 (a colour of 0 would mean
  // the engine's own colour).
  static constexpr std::uint32_t kTransparentPageBackground = 0x00FFFFFF;

  // One texture upload: the target rectangle in the texture and where it starts in the source
  // buffer (rows of row_length pixels). `whole` allocates the texture at the frame's size.
  struct Upload {
    bool whole = false;
    engine::Rect target;
    int skip_pixels = 0;
    int skip_rows = 0;
    int row_length = 0;
    bool operator==(const Upload&) const = default;
  };

  explicit OsrRenderer(const Settings& settings);
  ~OsrRenderer();
  OsrRenderer(const OsrRenderer&) = delete;
  OsrRenderer& operator=(const OsrRenderer&) = delete;

  // Once: OpenGL state and the texture. Context current.
  void Initialize();
  // Deletes the texture. Context current.
  void Cleanup();
  // Draws the current texture over the viewport. Context current.
  void Render();
  // Uploads a frame: `buffer` holds width x height premultiplied BGRA pixels. Context current.
  void OnPaint(engine::BrowserPtr browser, engine::PaintElementType type,
               const std::vector<engine::Rect>& dirty_rects, const void* buffer, int width, int height);

  void OnPopupShow(engine::BrowserPtr browser, bool show);
  // `rect` in device pixels of the view; ignored unless its width and height are positive.
  void OnPopupSize(engine::BrowserPtr browser, const engine::Rect& rect);
  void ClearPopupRects();
  engine::Rect GetPopupRectInWebView(const engine::Rect& original_rect) const;

  // A point over the drawn popup widget, and the shift from where the popup is drawn to where the
  // engine placed it (non-zero when it was moved into the view).
  bool IsOverPopupWidget(int x, int y) const;
  int GetPopupXOffset() const { return original_popup_rect_.x - popup_rect_.x; }
  int GetPopupYOffset() const { return original_popup_rect_.y - popup_rect_.y; }
  void ApplyPopupOffset(int& x, int& y) const;

  const Settings& settings() const { return settings_; }
  bool IsTransparent() const { return settings_.transparent_painting; }
  int GetViewWidth() const { return view_width_; }
  const engine::Rect& popup_rect() const { return popup_rect_; }
  const engine::Rect& original_popup_rect() const { return original_popup_rect_; }

  // The rules behind the above, for a view of view_width x view_height.
  // A popup moved into the view: x and y at least 0, its right and bottom edges at most the
  // view's, then at least 0 again; the size is kept.
  static engine::Rect PopupRectInView(const engine::Rect& original, int view_width, int view_height);
  // The uploads of a view frame of width x height following one of old_width x old_height: the
  // whole image when the size changed or the one dirty rectangle is the whole frame, else one
  // per dirty rectangle cut to the frame (empty ones dropped).
  static std::vector<Upload> PlanViewUploads(int old_width, int old_height, int width, int height,
                                             const std::vector<engine::Rect>& dirty_rects);
  // The upload of a popup frame of width x height drawn at popup_rect, cut at the view's edges;
  // none when nothing of it lies in the view.
  static std::optional<Upload> PlanPopupUpload(const engine::Rect& popup_rect, int width, int height,
                                               int view_width, int view_height);

 private:
  void TexUpload(const Upload& upload, const void* buffer);

  const Settings settings_;
  bool initialized_ = false;
  unsigned int texture_id_ = 0;
  int max_texture_size_ = 0;
  int view_width_ = 0;
  int view_height_ = 0;
  engine::Rect popup_rect_;
  engine::Rect original_popup_rect_;
  engine::Rect update_rect_;
};

}  // namespace client
