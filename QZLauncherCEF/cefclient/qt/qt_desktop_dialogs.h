// Puts the launcher's dialogs on the desktop: Qt message boxes for every prompt, the Qt assertion
// dialog, and the desktop clipboard for the dialog's copy button. Only when the launcher runs with
// a display: on Qt's offscreen and minimal platforms (headless runs) the console defaults stay.
// Make it after the engine's Initialize; its end restores what was installed before. UI thread.
#pragma once

#include <memory>

#include "Foundation/QZClipboard.h"
#include "Foundation/QZDumpBox.h"
#include "Platform/Prompt.h"

namespace client {

class DesktopDialogs {
 public:
  DesktopDialogs();
  ~DesktopDialogs();
  DesktopDialogs(const DesktopDialogs&) = delete;
  DesktopDialogs& operator=(const DesktopDialogs&) = delete;

  bool installed() const { return installed_; }
  // True on a platform that shows windows to a user.
  static bool HasDisplay();

 private:
  bool installed_ = false;
  std::shared_ptr<platform::Prompt> previous_prompt_;
  std::shared_ptr<QZDumpBox> previous_box_;
  qz::ClipboardSink previous_sink_;
};

}  // namespace client
