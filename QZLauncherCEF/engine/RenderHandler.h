// The callbacks of an off-screen (windowless) browser: the engine asks its client's render handler
// where the view is on screen and hands it every painted frame, cursor change and drag start. An
// engine without off-screen rendering never calls them. Engine UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Browser.h"
#include "QZLauncherCEF/engine/EngineTypes.h"

namespace engine {

// The screen a view is shown on.
struct ScreenInfo {
  float device_scale_factor = 1.0f;
  int depth = 24;
  int depth_per_component = 8;
  bool is_monochrome = false;
  Rect rect;            // the whole screen
  Rect available_rect;  // without task bars and docks
};

// Which surface a painted frame belongs to: the page itself or a popup widget (a select list).
enum class PaintElementType { kView, kPopup };

// Cursor shapes (the engine's published values for the common ones).
enum class CursorType { kPointer = 0, kCross = 1, kHand = 2, kIBeam = 3, kWait = 4, kHelp = 5, kCustom = 43 };

// What a drag out of the page carries.
struct DragData {
  std::string link_url{};
  std::string link_title{};
  std::string fragment_text{};
  std::string fragment_html{};
  std::string fragment_base_url{};        // the page the HTML came from
  std::string file_name{};                // of the dragged contents, when there are contents
  std::vector<unsigned char> file_contents{};
  std::vector<std::string> file_names{};  // files dragged from the page
  // The names shown for file_names, one for each (empty: the last path component).
  std::vector<std::string> file_display_names{};
};

class RenderHandler {
 public:
  virtual ~RenderHandler() = default;
  // The boolean ones return false when they do not know; the engine then uses its defaults.
  virtual bool GetRootScreenRect(BrowserPtr browser, Rect& rect) { return false; }
  virtual bool GetViewRect(BrowserPtr browser, Rect& rect) { return false; }
  virtual bool GetScreenPoint(BrowserPtr browser, int view_x, int view_y, int& screen_x,
                              int& screen_y) {
    return false;
  }
  virtual bool GetScreenInfo(BrowserPtr browser, ScreenInfo& screen_info) { return false; }
  virtual void OnPopupShow(BrowserPtr browser, bool show) {}
  virtual void OnPopupSize(BrowserPtr browser, const Rect& rect) {}
  // `buffer` holds width x height BGRA pixels, rows top to bottom; valid during the call only.
  virtual void OnPaint(BrowserPtr browser, PaintElementType type, const std::vector<Rect>& dirty_rects,
                       const void* buffer, int width, int height) {}
  virtual void OnCursorChange(BrowserPtr browser, CursorType type) {}
  // Returns false to cancel the drag.
  virtual bool StartDragging(BrowserPtr browser, const DragData& drag_data,
                             std::uint32_t allowed_operations, int x, int y) {
    return false;
  }
  virtual void UpdateDragCursor(BrowserPtr browser, std::uint32_t operation) {}
};

}  // namespace engine
