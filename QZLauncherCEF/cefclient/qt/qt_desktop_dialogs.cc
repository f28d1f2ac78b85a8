/*
 * Swaps in the Qt prompt, the Qt assertion box and a clipboard sink when the engine reports a
 * display, keeping the replaced ones to put back on destruction. Without a display nothing is
 * installed and the destructor leaves everything as it is.
 */
#include "QZLauncherCEF/cefclient/qt/qt_desktop_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>

#include "QZLauncherCEF/cefclient/qt/qt_dump_box.h"
#include "QZLauncherCEF/cefclient/qt/qt_prompt.h"
#include "QZLauncherCEF/cefclient/qt/qt_ui_thread.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"

namespace client {

bool DesktopDialogs::HasDisplay() { return engine::HasDisplay(); }

DesktopDialogs::DesktopDialogs() {
  if (!HasDisplay()) return;
  installed_ = true;
  previous_prompt_ = platform::setPrompt(std::make_shared<QtPrompt>());
  previous_box_ = qz::setDumpBox(std::make_shared<QtDumpBox>());
  previous_sink_ = qz::setClipboardSink([](const std::string& text) {
    // The sink blocks until the UI thread has set the text, so the captured reference to text
    // stays valid while it is used.
    RunOnUiThreadAndWait([&text] {
      QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    });
  });
}

DesktopDialogs::~DesktopDialogs() {
  if (!installed_) return;
  platform::setPrompt(previous_prompt_);
  qz::setDumpBox(previous_box_);
  qz::setClipboardSink(previous_sink_);
}

}  // namespace client
