// The off-screen renderer on real OpenGL (Mesa's software renderer): frames are drawn into an
// offscreen surface and read back pixel by pixel: a known frame, dirty rectangles, the popup at its
// place and cut at the view's edges, the gradient behind transparent pages, the update-rectangle
// outline, and frames that are refused.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/osr_renderer.h"
#include "tests/engine_qt/QtTestSupport.h"
#include "tests/osr_qt/OsrTestSupport.h"

namespace {

using client::OsrRenderer;
using engine::PaintElementType;
using engine::Rect;

// A frame of width x height premultiplied BGRA pixels (0xAARRGGBB words, little-endian).
struct TestFrame {
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
  TestFrame(int w, int h, const std::function<std::uint32_t(int, int)>& colour) : width(w), height(h) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) pixels.push_back(colour(x, y));
    }
  }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::uint32_t Pattern(int x, int y) {
  return 0xFF000000u | (static_cast<std::uint32_t>((x + y) % 256) << 16) |
         (static_cast<std::uint32_t>((y * 5) % 256) << 8) | static_cast<std::uint32_t>((x * 3) % 256);
}

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

// An OpenGL context current on an offscreen surface, drawing into a framebuffer of the view's size.
class OsrRendererGl : public ::testing::Test {
 protected:
  void SetUp() override {
    OSR_REQUIRE_GL();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(osrtest::CompatibilityFormat());
    ASSERT_TRUE(context_->create());
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(context_->format());
    surface_->create();
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
  }
  void TearDown() override {
    if (!context_) return;
    renderer_.reset();
    fbo_.reset();
    context_->doneCurrent();
  }

  void Make(int width, int height, OsrRenderer::Settings settings = {}) {
    settings.background_color = 0xFFFFFFFF;
    renderer_ = std::make_unique<OsrRenderer>(settings);
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth);
    ASSERT_TRUE(fbo_->bind());
    renderer_->Initialize();
  }
  void Paint(PaintElementType type, const std::vector<Rect>& dirty, const TestFrame& frame) {
    renderer_->OnPaint(nullptr, type, dirty, frame.pixels.data(), frame.width, frame.height);
  }
  QImage Draw() {
    renderer_->Render();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return fbo_->toImage(true).convertToFormat(QImage::Format_ARGB32);
  }

  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  std::unique_ptr<OsrRenderer> renderer_;
};

TEST_F(OsrRendererGl, AKnownFrameIsDrawnPixelForPixel) {
  // Odd sizes: rows are not padded to any alignment.
  Make(61, 47);
  const TestFrame frame(61, 47, Pattern);
  Paint(PaintElementType::kView, {{0, 0, 61, 47}}, frame);
  const QImage image = Draw();
  ASSERT_EQ(image.size(), QSize(61, 47));
  int wrong = 0;
  for (int y = 0; y < 47; ++y) {
    for (int x = 0; x < 61; ++x) {
      if (image.pixel(x, y) != frame.At(x, y) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << image.pixel(x, y) << " not " << frame.At(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  qttest::SaveArtifact(image, "osr-renderer-frame.png");
}

TEST_F(OsrRendererGl, DirtyRectanglesReplaceOnlyTheirPart) {
  Make(64, 48);
  const TestFrame before(64, 48, Pattern);
  const TestFrame after(64, 48, [](int x, int y) { return 0xFF00FF00u | static_cast<std::uint32_t>(x + y); });
  Paint(PaintElementType::kView, {{0, 0, 64, 48}}, before);
  // Two rectangles, the second reaching past the frame (cut to it).
  const std::vector<Rect> dirty = {{5, 5, 10, 8}, {50, 40, 30, 30}};
  Paint(PaintElementType::kView, dirty, after);
  const QImage image = Draw();
  const Rect inside{50, 40, 14, 8};
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool changed = dirty[0].Contains(x, y) || inside.Contains(x, y);
      ASSERT_EQ(image.pixel(x, y), (changed ? after : before).At(x, y)) << x << "," << y;
    }
  }
}

TEST_F(OsrRendererGl, PopupsAreWrittenAtTheirPlaceAndCutAtTheViewsEdges) {
  Make(64, 48);
  const TestFrame view(64, 48, [](int, int) { return 0xFF202020u; });
  const TestFrame green(20, 16, [](int, int) { return 0xFF00C000u; });
  // A popup before the view has a frame is not drawn anywhere.
  renderer_->OnPopupSize(nullptr, {2, 2, 20, 16});
  Paint(PaintElementType::kPopup, {{0, 0, 20, 16}}, green);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  Paint(PaintElementType::kView, {{0, 0, 64, 48}}, view);

  // Reported below and left of the view: drawn inside it, at (0, 32).
  renderer_->OnPopupSize(nullptr, {-10, 40, 20, 16});
  EXPECT_EQ(renderer_->popup_rect(), (Rect{0, 32, 20, 16}));
  EXPECT_EQ(renderer_->original_popup_rect(), (Rect{-10, 40, 20, 16}));
  Paint(PaintElementType::kPopup, {{0, 0, 20, 16}}, green);
  QImage image = Draw();
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool popup = x < 20 && y >= 32;
      ASSERT_EQ(image.pixel(x, y), popup ? 0xFF00C000u : 0xFF202020u) << x << "," << y;
    }
  }

  // Wider than the view: cut at its right edge.
  Paint(PaintElementType::kView, {{0, 0, 64, 48}}, view);
  const TestFrame wide(100, 10, [](int x, int) { return 0xFF0000FFu | (static_cast<std::uint32_t>(x) << 8); });
  renderer_->OnPopupSize(nullptr, {10, 10, 100, 10});
  EXPECT_EQ(renderer_->popup_rect(), (Rect{0, 10, 100, 10}));
  Paint(PaintElementType::kPopup, {{0, 0, 100, 10}}, wide);
  image = Draw();
  for (int x = 0; x < 64; ++x) {
    EXPECT_EQ(image.pixel(x, 10), wide.At(x, 0)) << x;
    EXPECT_EQ(image.pixel(x, 20), 0xFF202020u) << x;
  }
  // Hidden again: the popup rectangles are gone.
  renderer_->OnPopupShow(nullptr, false);
  EXPECT_TRUE(renderer_->popup_rect().IsEmpty());
}

TEST_F(OsrRendererGl, TransparentPagesShowTheGradientBehindThem) {
  const TestFrame clear(32, 32, [](int, int) { return 0x00000000u; });
  OsrRenderer::Settings transparent;
  transparent.transparent_painting = true;
  Make(32, 32, transparent);
  Paint(PaintElementType::kView, {{0, 0, 32, 32}}, clear);
  QImage image = Draw();
  // Red at the bottom, blue at the top, shading in between.
  EXPECT_GT(qRed(image.pixel(16, 31)), 230);
  EXPECT_LT(qBlue(image.pixel(16, 31)), 25);
  EXPECT_GT(qBlue(image.pixel(16, 0)), 230);
  EXPECT_LT(qRed(image.pixel(16, 0)), 25);
  EXPECT_NEAR(qRed(image.pixel(16, 16)), 128, 20);
  qttest::SaveArtifact(image, "osr-renderer-gradient.png");

  // A half-covered page: premultiplied white at half strength over the gradient.
  const TestFrame half(32, 32, [](int, int) { return 0x80808080u; });
  Paint(PaintElementType::kView, {{0, 0, 32, 32}}, half);
  image = Draw();
  EXPECT_NEAR(qRed(image.pixel(16, 31)), 255, 3);
  EXPECT_NEAR(qGreen(image.pixel(16, 31)), 128, 3);
  EXPECT_NEAR(qBlue(image.pixel(16, 31)), 128, 3);

  // Opaque rendering: the page covers the gradient whatever its alpha.
  renderer_.reset();
  Make(32, 32);
  Paint(PaintElementType::kView, {{0, 0, 32, 32}}, clear);
  image = Draw();
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(qRgb(qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y))), qRgb(0, 0, 0));
  }
}

TEST_F(OsrRendererGl, TheUpdateRectangleIsOutlinedInRed) {
  OsrRenderer::Settings outline;
  outline.show_update_rect = true;
  Make(64, 48, outline);
  const TestFrame white(64, 48, [](int, int) { return 0xFFFFFFFFu; });
  Paint(PaintElementType::kView, {{0, 0, 64, 48}}, white);
  Paint(PaintElementType::kView, {{10, 10, 20, 15}}, white);
  const QImage image = Draw();
  // The line may fall on either side of a pixel edge: look one pixel either way.
  auto red_near = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (IsRed(image.pixel(std::clamp(x + dx, 0, 63), std::clamp(y + dy, 0, 47)))) return true;
      }
    }
    return false;
  };
  for (int x = 12; x < 29; ++x) {
    EXPECT_TRUE(red_near(x, 10)) << "top " << x;
    EXPECT_TRUE(red_near(x, 24)) << "bottom " << x;
  }
  for (int y = 12; y < 23; ++y) {
    EXPECT_TRUE(red_near(11, y)) << "left " << y;
    EXPECT_TRUE(red_near(30, y)) << "right " << y;
  }
  int red = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) red += IsRed(image.pixel(x, y));
  }
  EXPECT_LT(red, 2 * (20 + 15) + 8) << "only the outline is red";
  EXPECT_FALSE(IsRed(image.pixel(20, 17)));
  qttest::SaveArtifact(image, "osr-renderer-update-rect.png");
}

TEST_F(OsrRendererGl, FramesThatDoNotFitAreRefused) {
  Make(32, 32);
  const TestFrame good(32, 32, Pattern);
  Paint(PaintElementType::kView, {{0, 0, 32, 32}}, good);
  const QImage before = Draw();
  const TestFrame other(32, 32, [](int, int) { return 0xFF00FFFFu; });
  renderer_->OnPaint(nullptr, PaintElementType::kView, {{0, 0, 32, 32}}, nullptr, 32, 32);
  renderer_->OnPaint(nullptr, PaintElementType::kView, {{0, 0, 32, 32}}, other.pixels.data(), 0, 32);
  renderer_->OnPaint(nullptr, PaintElementType::kView, {{0, 0, 32, 32}}, other.pixels.data(), 32, -5);
  renderer_->OnPaint(nullptr, PaintElementType::kView, {{0, 0, 32, 32}}, other.pixels.data(), 1 << 20, 1);
  // Dirty rectangles wholly outside the frame or without area upload nothing.
  Paint(PaintElementType::kView, {{40, 40, 5, 5}, {3, 3, 0, 9}, {-9, 2, 5, 5}}, other);
  EXPECT_EQ(Draw(), before);
  EXPECT_EQ(renderer_->GetViewWidth(), 32);
}

}  // namespace
