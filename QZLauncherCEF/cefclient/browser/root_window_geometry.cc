/*
 * Computes where a root window goes, in device pixels. It gives the centred bounds at start, the
 * caption strip at the top together with the page-region test for dragging, and the window move of
 * a display mode change. Every function depends only on its arguments.
 */
#include "QZLauncherCEF/cefclient/browser/root_window_geometry.h"

#include <cstdlib>

#include "QZLauncherCEF/cefclient/browser/util_win.h"

namespace client {

namespace {
// The address bar's height in logical pixels; it sets both the extra height added with controls
// and the height of the caption strip.
constexpr int kUrlBarHeight = 24;
}

engine::Rect ComputeRootWindowBounds(const engine::Rect& requested, const engine::Size& window_size, float scale,
                                     const engine::Size& screen, bool with_controls) {
  engine::Rect bounds;
  if (requested.IsEmpty()) {
    bounds.width = LogicalToDevice(window_size.width, scale);
    bounds.height = LogicalToDevice(window_size.height, scale);
    // Half the logical size, scaled: the same centre as half the device size, give or take a pixel.
    bounds.x = screen.width / 2 - LogicalToDevice(window_size.width / 2, scale);
    bounds.y = screen.height / 2 - LogicalToDevice(window_size.height / 2, scale);
  } else {
    bounds.width = requested.width;
    bounds.height = requested.height + (with_controls ? LogicalToDevice(kUrlBarHeight, scale) : 0);
    // Requested 800 x 600 without controls on a 1920 x 1080 screen gives x 560 and y 240.
    bounds.x = screen.width / 2 - bounds.width / 2;
    bounds.y = screen.height / 2 - bounds.height / 2;
  }
  // A window taller than the screen, say 1200 on a 1080 screen, gets y -60 above and ends up at
  // 60.
  bounds.y = std::abs(bounds.y);
  return bounds;
}

engine::Rect ComputeCaptionRegion(int window_width, float scale) {
  return {0, 0, LogicalToDevice(window_width, scale), LogicalToDevice(kUrlBarHeight, scale)};
}

bool DraggableRegionContains(const std::vector<engine::DraggableRegion>& regions, const engine::Point& point) {
  bool inside = false;
  for (const engine::DraggableRegion& region : regions) {
    // There is no break, so a later region overrides an earlier one; when no region contains the
    // point the result stays false.
    if (region.bounds.Contains(point.x, point.y)) inside = region.draggable;
  }
  return inside;
}

bool IsCaptionDragPoint(const engine::Rect& caption_region, const std::vector<engine::DraggableRegion>& regions,
                        const engine::Point& point) {
  return caption_region.Contains(point.x, point.y) && DraggableRegionContains(regions, point);
}

std::optional<DisplayModePlacement> ComputeDisplayModePlacement(int mode, const engine::Size& current_size,
                                                               const engine::Rect& current, float scale) {
  DisplayModePlacement placement;
  int left = 0;
  int top = 0;
  if (mode == 1) {
    placement.window_size = {955, 660};
    // From x 100, y 100, mode 1 puts the window at 350, 170; mode 0 from there brings it back to
    // 100, 100.
    left = current.x + 250;
    top = current.y + 70;
  } else if (mode == 0) {
    placement.window_size = {1450, 800};
    left = current.x - 250;
    top = current.y - 70;
  } else {
    return std::nullopt;
  }
  // The mode the window is in already: the offsets would walk the window off its place.
  if (placement.window_size == current_size) return std::nullopt;
  const int width = LogicalToDevice(placement.window_size.width, scale);
  const int height = LogicalToDevice(placement.window_size.height, scale);
  // The placement's normal rectangle is two pixels wider and taller than the size.
  placement.bounds = {left, top, width + 2, height + 2};
  return placement;
}

}  // namespace client
