/*
 * Builds the assertion dialog on the UI thread. RunDialog lays out the report and one button per
 * spec, runs it modally and maps its result. show serialises callers with a mutex and hands the
 * request to the console box when the UI thread does not run the task. The report text lives on
 * RunDialog's stack and is shared by reference with the copy and call-stack handlers while exec
 * runs.
 */
#include "QZLauncherCEF/cefclient/qt/qt_dump_box.h"

#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "Foundation/QZAssert.h"
#include "Foundation/QZClipboard.h"
#include "QZLauncherCEF/cefclient/qt/qt_ui_thread.h"

namespace client {

namespace {

// The report keeps its CR LF line ends for the clipboard; the text field shows plain lines.
QString ForDisplay(const std::string& text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

int RunDialog(const QZAssertionInfo& info) {
  QDialog dialog;
  dialog.setObjectName(QStringLiteral("QZDumpBox"));
  dialog.setWindowTitle(QStringLiteral("Assertion Failure!!!"));
  dialog.setModal(true);
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  QFont font(QStringLiteral("GulimChe"));
  font.setStyleHint(QFont::Monospace);
  // GulimChe is tried first, with the system's fixed-width family as the fallback when it is
  // missing.
  font.setFamilies({QStringLiteral("GulimChe"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
  font.setPointSize(9);
  dialog.setFont(font);

  std::string text = qz::buildAssertionReport(info);
  auto* edit = new QPlainTextEdit(&dialog);
  edit->setObjectName(QStringLiteral("report"));
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tabs in the report line up every four space widths.
  edit->setTabStopDistance(edit->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
  edit->setPlainText(ForDisplay(text));

  struct ButtonSpec {
    int id;
    const char* label;
  };
  const ButtonSpec specs[] = {
      {QtDumpBox::kCallStackButton, "콜스택 보기(&S)"}, {QtDumpBox::kCopyButton, "복사(&C)"},
      {eDumpBox_Stop, "중지(&A)"}, {eDumpBox_IgnoreOnce, "무시[한번](&R)"}, {eDumpBox_IgnoreAlways, "무시[계속](&I)"},
  };
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (const ButtonSpec& spec : specs) {
    auto* button = new QPushButton(QString::fromUtf8(spec.label), &dialog);
    button->setObjectName(QStringLiteral("button%1").arg(spec.id));
    button->setMinimumWidth(110);
    row->addWidget(button);
    switch (spec.id) {
      case QtDumpBox::kCallStackButton:
        // As the default button it takes Enter, so Enter adds the call stack instead of ending the
        // dialog.
        button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&text, &info, edit, button] {
          // Disabled at once so the stack is appended a single time; a later copy then takes the
          // longer text.
          button->setEnabled(false);
          text = qz::appendCallStack(text, qz::resolveCallStack(info));
          edit->setPlainText(ForDisplay(text));
        });
        break;
      case QtDumpBox::kCopyButton:
        QObject::connect(button, &QPushButton::clicked, &dialog, [&text] { qz::copyTextToClipboard(text); });
        break;
      default:
        // Only the answer buttons end the dialog, each with its own id as the dialog's result.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, id = spec.id] { dialog.done(id); });
        break;
    }
  }
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(edit, 1);
  layout->addLayout(row);
  dialog.resize(900, 440);
  const int result = dialog.exec();
  // Escape and the window's close end the dialog without one of the answer buttons.
  return result >= eDumpBox_Stop && result <= eDumpBox_IgnoreAlways ? result : eDumpBox_Closed;
}

}  // namespace

int QtDumpBox::show(const QZAssertionInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  int result = eDumpBox_Closed;
  // A false return means the UI thread did not run the dialog, and the console box asks instead,
  // still under the lock.
  if (RunOnUiThreadAndWait([&] { result = RunDialog(info); })) return result;
  return QZConsoleDumpBox().show(info);
}

}  // namespace client
