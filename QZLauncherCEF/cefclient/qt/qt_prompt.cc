/*
 * Maps a platform prompt request onto a modal QMessageBox and its pressed button back onto a
 * prompt answer. The request's button set picks the standard buttons, its icon picks the box's
 * icon, and its default answer picks the focused button. QtPrompt::show runs the box through
 * RunOnUiThreadAndWait and falls back to the console prompt when that returns false.
 */
#include "QZLauncherCEF/cefclient/qt/qt_prompt.h"

#include <QMessageBox>
#include <QString>

#include "QZLauncherCEF/cefclient/qt/qt_ui_thread.h"

namespace client {

namespace {

QMessageBox::Icon ToIcon(platform::PromptIcon icon) {
  switch (icon) {
    case platform::PromptIcon::Information: return QMessageBox::Information;
    case platform::PromptIcon::Warning: return QMessageBox::Warning;
    case platform::PromptIcon::Error: return QMessageBox::Critical;
    case platform::PromptIcon::Question: return QMessageBox::Question;
    case platform::PromptIcon::None: break;
  }
  // Reached for None; Error is shown with Qt's Critical icon.
  return QMessageBox::NoIcon;
}

platform::PromptAnswer Ask(const platform::PromptRequest& request) {
  // Any button set other than OkCancel and YesNo gets a single Ok.
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (request.buttons == platform::PromptButtons::OkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel;
  if (request.buttons == platform::PromptButtons::YesNo) buttons = QMessageBox::Yes | QMessageBox::No;
  QMessageBox box(ToIcon(request.icon), QString::fromStdWString(request.caption),
                  QString::fromStdWString(request.text), buttons);
  box.setObjectName(QStringLiteral("QZPrompt"));
  box.setWindowFlag(Qt::WindowStaysOnTopHint);  // in front, as the original's set-foreground boxes
  switch (request.defaultAnswer) {
    case platform::PromptAnswer::Cancel: box.setDefaultButton(QMessageBox::Cancel); break;
    case platform::PromptAnswer::Yes: box.setDefaultButton(QMessageBox::Yes); break;
    case platform::PromptAnswer::No: box.setDefaultButton(QMessageBox::No); break;
    case platform::PromptAnswer::Ok: break;
  }
  // exec blocks in a nested event loop until the box closes, then returns the standard button that
  // was pressed.
  switch (box.exec()) {
    case QMessageBox::Ok: return platform::PromptAnswer::Ok;
    case QMessageBox::Cancel: return platform::PromptAnswer::Cancel;
    case QMessageBox::Yes: return platform::PromptAnswer::Yes;
    case QMessageBox::No: return platform::PromptAnswer::No;
    default: break;
  }
  // Closed without a button (Escape, the window's close): the way out of the box.
  if (request.buttons == platform::PromptButtons::YesNo) return platform::PromptAnswer::No;
  if (request.buttons == platform::PromptButtons::OkCancel) return platform::PromptAnswer::Cancel;
  return platform::PromptAnswer::Ok;
}

}  // namespace

platform::PromptAnswer QtPrompt::show(const platform::PromptRequest& request) {
  // The lambda's assignment is the only change to answer, and it happens only if the work ran. On
  // false the box was never shown and the console prompt answers instead.
  platform::PromptAnswer answer = request.defaultAnswer;
  if (RunOnUiThreadAndWait([&] { answer = Ask(request); })) return answer;
  return platform::ConsolePrompt().show(request);
}

}  // namespace client
