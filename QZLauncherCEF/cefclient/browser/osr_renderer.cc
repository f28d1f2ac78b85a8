/*
 * Keeps one OpenGL texture that holds the browser's view, fills it from the engine's paint
 * callbacks and draws it as a single quad. OnPaint initializes on first use, checks the frame,
 * asks the static planners PlanViewUploads or PlanPopupUpload which rectangles to copy, and
 * TexUpload sends each one with the unpack state pointing into the source buffer. Render clears,
 * draws the gradient, then the textured quad, then optionally the outline of update_rect_.
 * OnPopupSize keeps both the engine's popup rectangle and a copy moved into the view, and their
 * difference maps mouse points back. view_width_ and view_height_ stay 0 until the first view
 * frame and after Cleanup, which holds back both Render and popup uploads.
 */
#include "QZLauncherCEF/cefclient/browser/osr_renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

namespace client {

namespace {

// The largest texture side assumed when the context does not say.
constexpr int kFallbackMaxTextureSize = 8192;

// The quad: texture u, v then position x, y, z; texture row 0 (the top of the page) at the top.
constexpr GLfloat kVertices[] = {
    0.0f, 1.0f, -1.0f, -1.0f, 0.0f,  //
    1.0f, 1.0f, 1.0f,  -1.0f, 0.0f,  //
    1.0f, 0.0f, 1.0f,  1.0f,  0.0f,  //
    0.0f, 0.0f, -1.0f, 1.0f,  0.0f,  //
};

// Returns the overlap, or an empty rectangle when the two only touch or are apart; e.g.
// {10,10,50,50} and {0,0,40,40} give {10,10,30,30}.
engine::Rect Intersect(const engine::Rect& a, const engine::Rect& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace

OsrRenderer::OsrRenderer(const Settings& settings) : settings_(settings) {}

OsrRenderer::~OsrRenderer() { Cleanup(); }

// The initialized_ guard lets OnPaint call this on every frame while only one texture is ever
// made.
void OsrRenderer::Initialize() {
  if (initialized_) return;
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  const std::uint32_t color = settings_.background_color;
  // Red, green and blue come from bits 16–23, 8–15 and 0–7; the top byte is ignored and the clear
  // colour is always opaque.
  glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
               static_cast<float>(color & 0xFF) / 255.0f, 1.0f);
  // No padding is assumed at the end of a source row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // When the query leaves 0 the fallback is used, so OnPaint's size check does not refuse every
  // frame.
  max_texture_size_ = max_size > 0 ? max_size : kFallbackMaxTextureSize;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  texture_id_ = texture;
  glBindTexture(GL_TEXTURE_2D, texture_id_);
  // Nearest filtering copies texels without blending neighbours.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  initialized_ = true;
}

// Does nothing when there is no texture, so a second call, as from the destructor, is harmless.
void OsrRenderer::Cleanup() {
  if (texture_id_ == 0) return;
  const GLuint texture = texture_id_;
  glDeleteTextures(1, &texture);
  texture_id_ = 0;
  // A later Initialize makes a new texture, which the next frame fills whole.
  initialized_ = false;
  // With the size back at 0, Render draws nothing and popup frames are refused; the next view
  // frame counts as a size change (0 x 0 to its size) and is uploaded whole.
  view_width_ = 0;
  view_height_ = 0;
}

// Nothing is drawn until a view frame has given the texture a size.
void OsrRenderer::Render() {
  if (view_width_ == 0 || view_height_ == 0) return;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Identity matrices map the quad's -1..1 coordinates onto the whole viewport, which has the last
  // frame's size.
  glViewport(0, 0, view_width_, view_height_);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();

  // The background a transparent page shows through: red at the bottom, blue at the top.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glBegin(GL_QUADS);
  glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(1.0f, -1.0f);
  glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
  glVertex2f(1.0f, 1.0f);
  glVertex2f(-1.0f, 1.0f);
  glEnd();
  // Restores the current colour and other state the gradient changed before the texture is drawn.
  glPopAttrib();

  if (IsTransparent()) {
    // The pixels are premultiplied, so the source is taken as is and the gradient is kept in
    // proportion to 1 − alpha: alpha 0 leaves it unchanged, alpha 255 hides it.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_id_);
  // T2F_V3F matches kVertices: two texture coordinates then three position values per vertex,
  // packed with no gap.
  glInterleavedArrays(GL_T2F_V3F, 0, kVertices);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisable(GL_TEXTURE_2D);
  if (IsTransparent()) glDisable(GL_BLEND);

  // update_rect_ is only set by OnPaint when show_update_rect is on, so otherwise it stays empty.
  if (settings_.show_update_rect && !update_rect_.IsEmpty()) {
    const int left = update_rect_.x, right = update_rect_.x + update_rect_.width;
    const int top = update_rect_.y, bottom = update_rect_.y + update_rect_.height;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Top 0 and bottom view_height_ make y grow downwards in pixels, as in the engine's
    // rectangles.
    glOrtho(0, view_width_, view_height_, 0, 0, 1);
    glLineWidth(1);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    // For {10,20,30,40} the strip runs (11,20), (40,20), (40,59), (11,59) and back, keeping the
    // line inside the rectangle.
    glVertex2i(left + 1, top);
    glVertex2i(right, top);
    glVertex2i(right, bottom - 1);
    glVertex2i(left + 1, bottom - 1);
    glVertex2i(left + 1, top);
    glEnd();
    glPopMatrix();
    glPopAttrib();
  }
}

// E.g. an 800 x 600 frame after one of the same size with dirty {700,500,200,200} gives one upload
// of {700,500,100,100} with skips 700 and 500 and row length 800; the same size with no dirty
// rectangles gives no uploads.
std::vector<OsrRenderer::Upload> OsrRenderer::PlanViewUploads(int old_width, int old_height, int width, int height,
                                                              const std::vector<engine::Rect>& dirty_rects) {
  std::vector<Upload> uploads;
  const engine::Rect frame{0, 0, width, height};
  if (old_width != width || old_height != height || (dirty_rects.size() == 1 && dirty_rects[0] == frame)) {
    // A size change needs glTexImage2D, because glTexSubImage2D cannot resize the texture.
    uploads.push_back({true, frame, 0, 0, width});
    return uploads;
  }
  for (const engine::Rect& dirty : dirty_rects) {
    const engine::Rect part = Intersect(dirty, frame);
    if (part.IsEmpty()) continue;
    // The source is the whole frame, so the skips equal the target's origin.
    uploads.push_back({false, part, part.x, part.y, width});
  }
  return uploads;
}

// E.g. popup_rect {-10,500,100,200} with a 100 x 200 frame over an 800 x 600 view: skip 10 pixels,
// x 0, y 500, width min(90, 800) = 90, height min(200, 100) = 100, giving target {0,500,90,100}
// with row length 100.
std::optional<OsrRenderer::Upload> OsrRenderer::PlanPopupUpload(const engine::Rect& popup_rect, int width,
                                                                 int height, int view_width, int view_height) {
  if (popup_rect.IsEmpty() || width <= 0 || height <= 0) return std::nullopt;
  const int skip_pixels = popup_rect.x < 0 ? -popup_rect.x : 0;
  const int skip_rows = popup_rect.y < 0 ? -popup_rect.y : 0;
  const int x = std::max(popup_rect.x, 0), y = std::max(popup_rect.y, 0);
  const int w = std::min(width - skip_pixels, view_width - x);
  const int h = std::min(height - skip_rows, view_height - y);
  if (w <= 0 || h <= 0) return std::nullopt;
  return Upload{false, {x, y, w, h}, skip_pixels, skip_rows, width};
}

// Row length, skip pixels and skip rows tell OpenGL where the rectangle starts in the buffer; each
// pixel is read as a 32-bit value with blue in the lowest byte and alpha in the highest.
void OsrRenderer::TexUpload(const Upload& upload, const void* buffer) {
  glPixelStorei(GL_UNPACK_ROW_LENGTH, upload.row_length);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, upload.skip_pixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, upload.skip_rows);
  if (upload.whole) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, upload.target.width, upload.target.height, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, upload.target.x, upload.target.y, upload.target.width, upload.target.height,
                    GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
  }
}

void OsrRenderer::OnPaint(engine::BrowserPtr browser, engine::PaintElementType type,
                          const std::vector<engine::Rect>& dirty_rects, const void* buffer, int width, int height) {
  // The caller has made the context current, so the texture can be made here on the first frame.
  if (!initialized_) Initialize();
  if (!buffer || width <= 0 || height <= 0 || width > max_texture_size_ || height > max_texture_size_) {
    std::fprintf(stderr, "osr: frame of %d x %d refused\n", width, height);
    return;
  }
  std::vector<Upload> uploads;
  if (type == engine::PaintElementType::kView) {
    // Planned against the previous size before it is overwritten, so a size change is seen.
    uploads = PlanViewUploads(view_width_, view_height_, width, height, dirty_rects);
    view_width_ = width;
    view_height_ = height;
    if (settings_.show_update_rect) {
      // Only the first dirty rectangle is outlined, cut to the frame.
      update_rect_ = dirty_rects.empty() ? engine::Rect{} : Intersect(dirty_rects[0], {0, 0, width, height});
    }
  } else if (view_width_ > 0 && view_height_ > 0) {  // a popup only over a view that has a texture
    // popup_rect_ is empty until OnPopupSize, and then the planner returns nothing.
    if (auto upload = PlanPopupUpload(popup_rect_, width, height, view_width_, view_height_)) uploads.push_back(*upload);
  }
  if (uploads.empty()) return;

  if (IsTransparent()) glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_id_);
  // Every upload reads from the same buffer, each at its own offset.
  for (const Upload& upload : uploads) TexUpload(upload, buffer);
  // Leave the unpack state as OpenGL's defaults for whoever uploads next in this context.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glDisable(GL_TEXTURE_2D);
  if (IsTransparent()) glDisable(GL_BLEND);
}

// Showing needs nothing here; the rectangle arrives through OnPopupSize.
void OsrRenderer::OnPopupShow(engine::BrowserPtr browser, bool show) {
  if (!show) ClearPopupRects();
}

void OsrRenderer::OnPopupSize(engine::BrowserPtr browser, const engine::Rect& rect) {
  // A size without pixels leaves the previous rectangles as they were.
  if (rect.width <= 0 || rect.height <= 0) return;
  original_popup_rect_ = rect;
  // Moved using the view size of this moment; before any view frame the size is 0 x 0 and the
  // rectangle ends at x = y = 0.
  popup_rect_ = GetPopupRectInWebView(original_popup_rect_);
}

// E.g. {700,550,200,100} in 800 x 600 becomes {600,500,200,100}; a popup 900 wide in that view
// would get x = -100 and the second clamp sets it to 0.
engine::Rect OsrRenderer::PopupRectInView(const engine::Rect& original, int view_width, int view_height) {
  engine::Rect rc = original;
  if (rc.x < 0) rc.x = 0;
  if (rc.y < 0) rc.y = 0;
  if (rc.x + rc.width > view_width) rc.x = view_width - rc.width;
  if (rc.y + rc.height > view_height) rc.y = view_height - rc.height;
  if (rc.x < 0) rc.x = 0;
  if (rc.y < 0) rc.y = 0;
  return rc;
}

engine::Rect OsrRenderer::GetPopupRectInWebView(const engine::Rect& original_rect) const {
  return PopupRectInView(original_rect, view_width_, view_height_);
}

void OsrRenderer::ClearPopupRects() {
  popup_rect_ = {};
  original_popup_rect_ = {};
}

// Right and bottom edges are excluded, so an empty popup rectangle never contains a point.
bool OsrRenderer::IsOverPopupWidget(int x, int y) const {
  return x >= popup_rect_.x && x < popup_rect_.x + popup_rect_.width && y >= popup_rect_.y &&
         y < popup_rect_.y + popup_rect_.height;
}

// E.g. drawn at {600,500} but placed at {700,550}, the point (650,520) becomes (750,570); points
// outside the drawn popup are unchanged.
void OsrRenderer::ApplyPopupOffset(int& x, int& y) const {
  if (!IsOverPopupWidget(x, y)) return;
  x += GetPopupXOffset();
  y += GetPopupYOffset();
}

}  // namespace client
