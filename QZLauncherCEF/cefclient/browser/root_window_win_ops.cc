// The root window's operations on its native window: display modes, closing, showing, moving, the
// error box, the scale factor, the accessors and the cached layout sizes; and the launcher's end
// when it never got ready.
#include <cstdlib>

#include "Platform/ProcessTable.h"
#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/process_names.h"
#include "QZLauncherCEF/cefclient/browser/root_window_geometry.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"

namespace client {

namespace {
constexpr int kOwnProcessExitCode = 9;
}

void RootWindowWin::SetDisplayMode(int mode) {
  if (GetWindowHandle() == 0) return;
  const std::optional<DisplayModePlacement> placement =
      ComputeDisplayModePlacement(mode, GetWindowSize(), native_->GetBounds(), GetDeviceScaleFactor());
  if (!placement) return;
  SetWindowSize(placement->window_size);
  native_->SetBounds(placement->bounds);
  native_->Show(engine::ShowMode::kNormal);
}

void RootWindowWin::Close(bool force) {
  if (GetWindowHandle() == 0) return;
  auto self = shared_from_this();  // the window may be released while it closes
  sendTelemetryEvent(eTelemetry_UserCancel);
  if (!force) {
    native_->PostClose();
    return;
  }
  // The browser goes first so that its end is reported (a child view would otherwise vanish with
  // its parent unnoticed); its end closes this window again, which then finds nothing to do.
  if (engine::BrowserPtr browser = GetBrowser()) browser->CloseBrowser(true);
  if (native_) native_->Destroy();
}

void RootWindowWin::CloseSavingOptions() {
  if (!popup_) return;
  if (save_options_on_close_) GameOption::getInstance()->saveGameOption();
  if (GetWindowHandle() != 0) native_->PostClose();
}

void RootWindowWin::Show(int mode) {
  if (GetWindowHandle() == 0) return;
  switch (mode) {
    case kShowMinimized: native_->Show(engine::ShowMode::kMinimized); break;
    case kShowMaximized: native_->Show(engine::ShowMode::kMaximized); break;
    default: native_->Show(engine::ShowMode::kNormal); break;
  }
}

void RootWindowWin::Minimize() {
  if (GetWindowHandle() != 0) native_->Show(engine::ShowMode::kMinimized);
}

void RootWindowWin::SetBounds(int x, int y, int width, int height) {
  if (GetWindowHandle() != 0) native_->SetBounds({x, y, width, height});
}

void RootWindowWin::ShowErrorBox(const std::string& text) {
  if (LauncherConfig::getInstance()->isSilentMode()) return;
  platform::PromptRequest request;
  request.caption = L"Error";
  request.text = platform::utf8ToWide(text);
  request.icon = platform::PromptIcon::Error;
  platform::showPrompt(request);
}

void RootWindowWin::SetDeviceScaleFactor(float device_scale_factor) {
  if (browser_host_) browser_host_->SetDeviceScaleFactor(device_scale_factor);
}

float RootWindowWin::GetDeviceScaleFactor() const { return client::GetDeviceScaleFactor(); }

engine::BrowserPtr RootWindowWin::GetBrowser() const {
  return browser_host_ ? browser_host_->GetBrowser() : nullptr;
}

engine::WindowHandle RootWindowWin::GetWindowHandle() const { return native_ ? native_->GetHandle() : 0; }

int RootWindowWin::GetButtonWidth() {
  static const int width = LogicalToDevice(72, client::GetDeviceScaleFactor());
  return width;
}

int RootWindowWin::GetUrlBarHeight() {
  static const int height = LogicalToDevice(24, client::GetDeviceScaleFactor());
  return height;
}

void RootWindowWin::RegisterRootWindowClass(const std::wstring& class_name, std::uint32_t background) {
  static bool registered = false;
  if (registered) return;
  NativeWindowKit* kit = NativeWindowKit::Get();
  if (!kit) return;
  kit->RegisterWindowClass(class_name, background);
  registered = true;
}

void RootWindowWin::TerminateOwnProcess() {
  std::vector<platform::ProcessEntry> processes;
  if (!platform::getProcessTable()->list(processes)) return;
  const int self = platform::currentProcessId();
  for (const platform::ProcessEntry& entry : processes) {
    if (entry.pid != self || entry.imageName != kLauncherImageName) continue;
    writeLog(__LINE__, ePatchLog_Error, L"[LAUNCHER] the launcher ends itself (exit code %d)", kOwnProcessExitCode);
    // The URL protocol's files are not left half replaced: its registration ends first.
    if (url_protocol_thread_.joinable()) url_protocol_thread_.join();
    std::_Exit(kOwnProcessExitCode);
  }
}

}  // namespace client
