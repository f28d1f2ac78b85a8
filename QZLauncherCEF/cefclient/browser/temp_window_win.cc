/*
 * Keeps the one hidden window in a file-level pointer that the constructor sets and the destructor
 * clears, so GetWindowHandle can answer without an instance at hand.
 */
#include "QZLauncherCEF/cefclient/browser/temp_window_win.h"

#include "Foundation/QZAssert.h"
#include "QZLauncherCEF/engine/Engine.h"

namespace client {

namespace {
TempWindowWin* g_temp_window = nullptr;
}

TempWindowWin::TempWindowWin() {
  QZ_CHECK_REPORT("TempWindowWin", g_temp_window == nullptr, "one temporary window per process", false);
  g_temp_window = this;
  // Without an engine, hwnd_ stays 0, which the following check reports and GetWindowHandle passes
  // on.
  if (engine::Engine* e = engine::Engine::Get()) hwnd_ = e->CreateHiddenWindow();
  QZ_CHECK_REPORT("TempWindowWin", hwnd_ != 0, "the temporary window could not be created", false);
}

TempWindowWin::~TempWindowWin() {
  if (hwnd_ != 0) {
    if (engine::Engine* e = engine::Engine::Get()) e->DestroyHiddenWindow(hwnd_);
  }
  // Clears the slot only if it still holds this instance.
  if (g_temp_window == this) g_temp_window = nullptr;
}

engine::WindowHandle TempWindowWin::GetWindowHandle() {
  return g_temp_window ? g_temp_window->hwnd_ : 0;
}

}  // namespace client
