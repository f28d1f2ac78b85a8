// The off-screen renderer's rules that need no OpenGL: where a popup is drawn, the offset of mouse
// points over it, and which uploads a frame makes (the pixels themselves are checked on real
// OpenGL in OsrQtTests).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/osr_renderer.h"

namespace {

using client::OsrRenderer;
using engine::Rect;
using Upload = OsrRenderer::Upload;

TEST(OsrRendererRules, PopupsAreMovedIntoTheView) {
  struct Row {
    Rect reported;
    int view_width, view_height;
    Rect drawn;
  } rows[] = {
      {{-10, 590, 200, 100}, 800, 600, {0, 500, 200, 100}},   // below and left of the view
      {{700, 10, 200, 50}, 800, 600, {600, 10, 200, 50}},     // past the right edge
      {{10, 20, 200, 50}, 800, 600, {10, 20, 200, 50}},       // inside: unchanged
      {{100, 100, 900, 700}, 800, 600, {0, 0, 900, 700}},     // larger than the view: at the corner
      {{-5, -5, 20, 20}, 0, 0, {0, 0, 20, 20}},               // no view yet
  };
  // A popup past an edge is moved back by its overshoot and keeps its size. In 800x600,
  // {-10,590,200,100} gets x 0 and y 600 - 100 = 500. A popup larger than the view, or any popup
  // when the view has no size, goes to the corner.
  for (const Row& row : rows) {
    EXPECT_EQ(OsrRenderer::PopupRectInView(row.reported, row.view_width, row.view_height), row.drawn)
        << row.reported.x << "," << row.reported.y;
  }
}

TEST(OsrRendererRules, PointsOverAMovedPopupAreMovedToWhereTheEngineHasIt) {
  OsrRenderer renderer({});
  // No view frame has come (no OpenGL here): the popup is placed against an empty view.
  renderer.OnPopupSize(nullptr, {-10, 590, 200, 100});
  EXPECT_EQ(renderer.original_popup_rect(), (Rect{-10, 590, 200, 100}));
  // The view has no size yet, so the drawn popup goes to the corner, while the reported rectangle
  // is kept as it was.
  EXPECT_EQ(renderer.popup_rect(), (Rect{0, 0, 200, 100}));
  // Sizes without area are ignored.
  renderer.OnPopupSize(nullptr, {5, 5, 0, 10});
  renderer.OnPopupSize(nullptr, {5, 5, 10, -1});
  EXPECT_EQ(renderer.original_popup_rect(), (Rect{-10, 590, 200, 100}));

  struct Row {
    int x, y;
    bool over;
    int moved_x, moved_y;
  } rows[] = {
      {0, 0, true, -10, 590}, {199, 99, true, 189, 689}, {200, 50, false, 200, 50}, {50, 100, false, 50, 100},
      {-1, 10, false, -1, 10},
  };
  // The offset is the reported position minus the drawn one, -10 and 590. A point over the drawn
  // popup is moved by it, so (199,99) becomes (189,689), and points outside are left as they are.
  // The right and bottom edges are outside, so (200,50) and (50,100) are not over the popup.
  for (const Row& row : rows) {
    int x = row.x, y = row.y;
    EXPECT_EQ(renderer.IsOverPopupWidget(x, y), row.over) << row.x << "," << row.y;
    renderer.ApplyPopupOffset(x, y);
    EXPECT_EQ(x, row.moved_x);
    EXPECT_EQ(y, row.moved_y);
  }
  EXPECT_EQ(renderer.GetPopupXOffset(), -10);
  EXPECT_EQ(renderer.GetPopupYOffset(), 590);
  renderer.OnPopupShow(nullptr, true);
  EXPECT_FALSE(renderer.popup_rect().IsEmpty());
  // Hiding the popup clears both rectangles, so afterwards no point is over it.
  renderer.OnPopupShow(nullptr, false);
  EXPECT_TRUE(renderer.popup_rect().IsEmpty());
  EXPECT_TRUE(renderer.original_popup_rect().IsEmpty());
  EXPECT_FALSE(renderer.IsOverPopupWidget(0, 0));
}

TEST(OsrRendererRules, ViewFramesUploadWholeOrTheirDirtyRectangles) {
  struct Row {
    const char* name;
    int old_width, old_height, width, height;
    std::vector<Rect> dirty;
    std::vector<Upload> uploads;
  } rows[] = {
      {"a first frame", 0, 0, 800, 600, {{0, 0, 800, 600}}, {{true, {0, 0, 800, 600}, 0, 0, 800}}},
      {"a new size, whatever is dirty", 800, 600, 640, 480, {{5, 5, 10, 10}}, {{true, {0, 0, 640, 480}, 0, 0, 640}}},
      {"the whole frame dirty", 800, 600, 800, 600, {{0, 0, 800, 600}}, {{true, {0, 0, 800, 600}, 0, 0, 800}}},
      {"two dirty rectangles", 800, 600, 800, 600, {{10, 20, 30, 40}, {700, 500, 100, 100}},
       {{false, {10, 20, 30, 40}, 10, 20, 800}, {false, {700, 500, 100, 100}, 700, 500, 800}}},
      {"rectangles cut to the frame", 800, 600, 800, 600, {{790, 590, 50, 50}, {-20, -10, 30, 20}},
       {{false, {790, 590, 10, 10}, 790, 590, 800}, {false, {0, 0, 10, 10}, 0, 0, 800}}},
      {"empty and outside rectangles dropped", 800, 600, 800, 600, {{0, 0, 0, 5}, {900, 10, 5, 5}, {1, 1, -4, 4}}, {}},
      {"no dirty rectangle, same size", 800, 600, 800, 600, {}, {}},
  };
  // In each upload the first field is true when the whole frame is sent, and the last field is the
  // frame's width. A size different from the last one sends the whole frame whatever is dirty.
  // Otherwise each dirty rectangle is cut to the frame and sent with its own position as the
  // source offset, and it is dropped when nothing of it is left.
  for (const Row& row : rows) {
    EXPECT_EQ(OsrRenderer::PlanViewUploads(row.old_width, row.old_height, row.width, row.height, row.dirty), row.uploads)
        << row.name;
  }
}

TEST(OsrRendererRules, PopupFramesAreCutAtTheViewsEdges) {
  struct Row {
    const char* name;
    Rect popup;
    int width, height;
    std::optional<Upload> upload;
  } rows[] = {
      {"inside", {10, 20, 100, 50}, 100, 50, Upload{false, {10, 20, 100, 50}, 0, 0, 100}},
      {"wider than the room to the right", {700, 20, 150, 50}, 150, 50, Upload{false, {700, 20, 100, 50}, 0, 0, 150}},
      {"taller than the room below", {10, 580, 100, 50}, 100, 50, Upload{false, {10, 580, 100, 20}, 0, 0, 100}},
      {"left of the view: its left part skipped", {-30, 10, 100, 50}, 100, 50, Upload{false, {0, 10, 70, 50}, 30, 0, 100}},
      {"a frame larger than the popup stays in the view", {790, 590, 5, 5}, 40, 40, Upload{false, {790, 590, 10, 10}, 0, 0, 40}},
      {"outside the view", {800, 10, 50, 50}, 50, 50, std::nullopt},
      {"no popup", {}, 50, 50, std::nullopt},
      {"a frame without pixels", {10, 10, 50, 50}, 0, 50, std::nullopt},
  };
  for (const Row& row : rows) {
    // The view is 800x600. The uploaded size comes from the frame, not the popup, cut at the
    // view's edges: a 150-wide frame at x 700 sends 100 columns, and a popup at x -30 is sent from
    // x 0 with its first 30 columns skipped. Nothing is sent for a popup outside the view, for no
    // popup, or for a frame with no width.
    EXPECT_EQ(OsrRenderer::PlanPopupUpload(row.popup, row.width, row.height, 800, 600), row.upload) << row.name;
  }
}

}  // namespace
