// A hidden 1 x 1 window that parents browser windows until they get their real parent. One per
// process: the constructor registers it, the destructor clears it. Owned by the root window
// manager. UI thread.
#pragma once

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

class TempWindowWin {
 public:
  TempWindowWin();
  ~TempWindowWin();
  TempWindowWin(const TempWindowWin&) = delete;
  TempWindowWin& operator=(const TempWindowWin&) = delete;

  // The process-wide instance's window (0 when there is none).
  static engine::WindowHandle GetWindowHandle();

 private:
  engine::WindowHandle hwnd_ = 0;
};

}  // namespace client
