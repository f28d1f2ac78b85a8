// Helpers of the off-screen tests (see OsrTestMain.cc).
#pragma once

#include <QSurfaceFormat>

#include <cstdlib>
#include <string>

namespace osrtest {

// The OpenGL the off-screen window asks for: a compatibility context (fixed-function pipeline).
QSurfaceFormat CompatibilityFormat();
// Why OpenGL cannot be used here; empty when it can.
const std::string& GlProblem();

}  // namespace osrtest

// Skips the test with the reason where there is no OpenGL, or fails it when QZ_REQUIRE_GL is set.
#define OSR_REQUIRE_GL()                                                      \
  do {                                                                        \
    if (!osrtest::GlProblem().empty()) {                                      \
      if (std::getenv("QZ_REQUIRE_GL")) FAIL() << osrtest::GlProblem();       \
      GTEST_SKIP() << "OpenGL unavailable: " << osrtest::GlProblem();         \
    }                                                                         \
  } while (0)
