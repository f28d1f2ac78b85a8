// Where a root window goes and which points drag it: the bounds and centring rules, the caption
// and draggable-region hit test, and the display-mode placement, as tables.
#include <gtest/gtest.h>

#include "QZLauncherCEF/cefclient/browser/root_window_geometry.h"

namespace {

using client::ComputeRootWindowBounds;
using engine::Rect;
using engine::Size;

TEST(RootWindowGeometry, BoundsAreScaledAndCentredOnTheScreen) {
  struct Row {
    const char* name;
    Rect requested;
    Size window_size;
    float scale;
    Size screen;
    bool controls;
    Rect expected;
  } rows[] = {
      {"launcher size at 100 %", {}, {1450, 800}, 1.0f, {1920, 1080}, false, {235, 140, 1450, 800}},
      {"launcher size at 150 %", {}, {1450, 800}, 1.5f, {2880, 1620}, false, {353, 210, 2175, 1200}},
      {"second game", {}, {1100, 600}, 1.0f, {1920, 1080}, false, {410, 240, 1100, 600}},
      {"mini mode at 150 % (odd half)", {}, {955, 660}, 1.5f, {2880, 1620}, false, {725, 315, 1432, 990}},
      {"controls do not change the launcher size", {}, {1450, 800}, 1.0f, {1920, 1080}, true, {235, 140, 1450, 800}},
      {"screen lower than the window: the top is mirrored", {}, {1450, 800}, 1.0f, {1366, 700}, false,
       {-42, 50, 1450, 800}},
      {"requested size, position ignored", {40, 30, 800, 600}, {1450, 800}, 1.0f, {1920, 1080}, false,
       {560, 240, 800, 600}},
      {"requested size with the address bar", {0, 0, 800, 600}, {1450, 800}, 1.5f, {1920, 1080}, true,
       {560, 222, 800, 636}},
      {"requested size taller than the screen", {0, 0, 400, 1400}, {1450, 800}, 1.0f, {1920, 1080}, false,
       {760, 160, 400, 1400}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ComputeRootWindowBounds(row.requested, row.window_size, row.scale, row.screen, row.controls),
              row.expected)
        << row.name;
  }
}

TEST(RootWindowGeometry, CaptionRegionIsTheScaledTopStrip) {
  EXPECT_EQ(client::ComputeCaptionRegion(1450, 1.0f), (Rect{0, 0, 1450, 24}));
  EXPECT_EQ(client::ComputeCaptionRegion(1450, 1.5f), (Rect{0, 0, 2175, 36}));
}

// A press drags the window where the page's draggable region lets it through and the caption
// strip holds the point; the last region containing a point decides.
TEST(RootWindowGeometry, DragHitTest) {
  const Rect caption{0, 0, 1450, 24};
  const std::vector<engine::DraggableRegion> page = {
      {{0, 0, 1450, 56}, true},      // title bar
      {{1300, 0, 150, 56}, false},   // its buttons
      {{1340, 4, 20, 16}, true},     // a grip inside the buttons
  };
  struct Row {
    const char* name;
    std::vector<engine::DraggableRegion> regions;
    engine::Point point;
    bool region;
    bool drag;
  } rows[] = {
      {"title bar inside the caption", page, {10, 10}, true, true},
      {"title bar below the caption", page, {10, 40}, true, false},
      {"button cut out of the title bar", page, {1310, 10}, false, false},
      {"grip drawn over the buttons", page, {1345, 10}, true, true},
      {"right edge is outside", page, {1450, 10}, false, false},
      {"left edge is inside", page, {0, 0}, true, true},
      {"page without regions", {}, {10, 10}, false, false},
      {"below every region", page, {10, 300}, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(client::DraggableRegionContains(row.regions, row.point), row.region) << row.name;
    EXPECT_EQ(client::IsCaptionDragPoint(caption, row.regions, row.point), row.drag) << row.name;
  }
}

TEST(RootWindowGeometry, DisplayModePlacement) {
  const Size kNormal{1450, 800};
  const Size kMini{955, 660};
  const Rect normal{235, 140, 1450, 800};
  auto mini = client::ComputeDisplayModePlacement(1, kNormal, normal, 1.0f);
  ASSERT_TRUE(mini);
  EXPECT_EQ(mini->window_size, kMini);
  EXPECT_EQ(mini->bounds, (Rect{485, 210, 957, 662}));
  auto back = client::ComputeDisplayModePlacement(0, kMini, mini->bounds, 1.0f);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->window_size, kNormal);
  EXPECT_EQ(back->bounds, (Rect{235, 140, 1452, 802}));
  // The offsets stay unscaled; the sizes scale.
  auto scaled = client::ComputeDisplayModePlacement(1, kNormal, {100, 100, 2175, 1200}, 1.5f);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->bounds, (Rect{350, 170, 1434, 992}));
  EXPECT_FALSE(client::ComputeDisplayModePlacement(2, kNormal, normal, 1.0f));
  EXPECT_FALSE(client::ComputeDisplayModePlacement(-1, kNormal, normal, 1.0f));
  // The mode the window is in already changes nothing; another size (the second game's) switches.
  EXPECT_FALSE(client::ComputeDisplayModePlacement(0, kNormal, normal, 1.0f));
  EXPECT_FALSE(client::ComputeDisplayModePlacement(1, kMini, mini->bounds, 1.0f));
  EXPECT_TRUE(client::ComputeDisplayModePlacement(0, Size{1100, 600}, normal, 1.0f));
}

}  // namespace
