// A private X server (Xvfb) for the tests and benchmarks that need a display with OpenGL (Mesa's
// software renderer): started on a display number the server picks itself (-displayfd, so that
// parallel runs never collide), stopped with its process by the destructor. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <string>

namespace qztest {

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of width x height x 24 bits and waits until it accepts clients.
  XvfbDisplay(int width = 1280, int height = 1024);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  // ":<number>", for DISPLAY; empty when the server did not start.
  const std::string& name() const { return name_; }
  // Why it did not start.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

}  // namespace qztest
