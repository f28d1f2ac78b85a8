// Where a root window goes and which of its points drag it: pure functions over device pixels, so
// that the rules are tested without a screen. Any thread.
#pragma once

#include <optional>
#include <vector>

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

// The window's bounds on a screen of `screen` size. Without requested bounds: the launcher's
// window size (logical pixels) at the scale, centred. With requested bounds: their size (plus
// the address bar with controls), centred; the requested position is not used. A negative top
// becomes its absolute value.
engine::Rect ComputeRootWindowBounds(const engine::Rect& requested, const engine::Size& window_size, float scale,
                                     const engine::Size& screen, bool with_controls);

// The strip along the window's top from which it can be dragged: the window's width and the
// address bar's height, scaled.
engine::Rect ComputeCaptionRegion(int window_width, float scale);

// Whether the page's draggable region holds the point: the last region that contains it decides
// (a non-draggable one cuts a hole into an earlier draggable one).
bool DraggableRegionContains(const std::vector<engine::DraggableRegion>& regions, const engine::Point& point);

// A press drags the window where the page lets it through (its draggable region) and the window's
// caption region holds the point.
bool IsCaptionDragPoint(const engine::Rect& caption_region, const std::vector<engine::DraggableRegion>& regions,
                        const engine::Point& point);

// What switching the display mode does: the new window size (logical) and bounds.
struct DisplayModePlacement {
  engine::Size window_size;
  engine::Rect bounds;
};
// Mode 1 (mini, 955 x 660) moves the window 250 right and 70 down, mode 0 (normal, 1450 x 800)
// back; the offsets are not scaled, so the window keeps about its centre at scale 1. Nothing for
// any other mode, and nothing when the window's size `current_size` (logical) is already the
// mode's: only a change of mode moves the window.
std::optional<DisplayModePlacement> ComputeDisplayModePlacement(int mode, const engine::Size& current_size,
                                                               const engine::Rect& current, float scale);

}  // namespace client
