// The launcher's Qt dialogs: the assertion dialog's buttons answer as designed when clicked (also
// for a failing worker thread), copy and the call stack keep it open; message boxes answer with
// the clicked button; on a headless platform the console defaults stay installed. A screenshot of
// the dialog goes to <build>/test-artifacts/assertion-dialog.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <mutex>
#include <thread>

#include "Foundation/QZAssert.h"
#include "Foundation/QZClipboard.h"
#include "QZLauncherCEF/cefclient/qt/qt_desktop_dialogs.h"
#include "QZLauncherCEF/cefclient/qt/qt_dump_box.h"
#include "QZLauncherCEF/cefclient/qt/qt_prompt.h"
#include "tests/engine_qt/QtTestSupport.h"

namespace {

using qttest::WhenShown;

// The dialog's buttons are found by the object name "button<id>". The answer ids and the copy and
// call-stack ids all use this scheme.
QPushButton* Button(QWidget* dialog, int id) {
  return dialog->findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
}

// The CR LF in the message tests how line breaks are shown and copied. The thread id is the
// calling thread's, so the worker test reports the worker.
QZAssertionInfo Report() {
  QZAssertionInfo info;
  info.expression = "bytes <= total";
  info.message = "first line\r\nsecond line";
  info.sourceFile = "QZPatcherLib/QZPatchFlow.cc";
  info.line = 321;
  info.functionSignature = "bool QZPatchFlow::doPatch()";
  info.threadId = std::this_thread::get_id();
  return info;
}

TEST(QtAssertionDialog, EachAnswerButtonEndsItWithItsId) {
  client::QtDumpBox box;
  struct Row {
    int button;  // 0: the window is closed instead
    int answer;
  } rows[] = {{eDumpBox_Stop, 3}, {eDumpBox_IgnoreOnce, 4}, {eDumpBox_IgnoreAlways, 5}, {0, eDumpBox_Closed}};
  for (const Row& row : rows) {
    // show does not return until the dialog is answered, so the click is arranged before the call.
    WhenShown(QStringLiteral("QZDumpBox"), [row](QWidget* dialog) {
      if (row.button == 0) {
        dialog->close();
      } else {
        Button(dialog, row.button)->click();
      }
    });
    EXPECT_EQ(box.show(Report()), row.answer) << row.button;
  }
}

TEST(QtAssertionDialog, CopyAndCallStackKeepItOpen) {
  std::vector<std::string> copied;
  // The returned previous sink is restored after the dialog so that later tests get the clipboard
  // back.
  auto previous = qz::setClipboardSink([&copied](const std::string& text) { copied.push_back(text); });
  const QZAssertionInfo info = Report();
  QString shown_before;
  QString shown_after;
  bool stack_button_enabled = true;
  WhenShown(QStringLiteral("QZDumpBox"), [&](QWidget* dialog) {
    auto* report = dialog->findChild<QPlainTextEdit*>(QStringLiteral("report"));
    shown_before = report->toPlainText();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Assertion Failure!!!"));
    EXPECT_EQ(Button(dialog, eDumpBox_IgnoreAlways)->text(), QString::fromUtf8("무시[계속](&I)"));
    EXPECT_TRUE(qttest::SaveArtifact(dialog->grab().toImage(), "assertion-dialog.png"));
    // The button order matters. The first copy must equal buildAssertionReport. Pressing call
    // stack appends a section and disables its own button. The second copy must start with the
    // first report followed by "[[CALL STACK]]\r\n".
    Button(dialog, client::QtDumpBox::kCopyButton)->click();
    Button(dialog, client::QtDumpBox::kCallStackButton)->click();
    stack_button_enabled = Button(dialog, client::QtDumpBox::kCallStackButton)->isEnabled();
    shown_after = report->toPlainText();
    Button(dialog, client::QtDumpBox::kCopyButton)->click();
    Button(dialog, eDumpBox_IgnoreOnce)->click();
  });
  EXPECT_EQ(client::QtDumpBox().show(info), eDumpBox_IgnoreOnce);
  qz::setClipboardSink(previous);

  // The report as built, its line breaks shown as lines and copied as CR LF.
  EXPECT_TRUE(shown_before.contains(QStringLiteral("[[ERROR MESSAGE]]\n\tfirst line\nsecond line\n")));
  // Two copies were made, and neither of them nor the call-stack press ended the dialog; only
  // IgnoreOnce did.
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0], qz::buildAssertionReport(info));
  EXPECT_FALSE(stack_button_enabled);
  EXPECT_TRUE(shown_after.contains(QStringLiteral("[[CALL STACK]]\n")));
  // rfind with position 0 returns 0 only when copied[1] starts with the given text.
  EXPECT_EQ(copied[1].rfind(copied[0] + "[[CALL STACK]]\r\n", 0), 0u);
}

TEST(QtAssertionDialog, AWorkerThreadWaitsForTheAnswer) {
  client::QtDumpBox box;
  int answer = 0;
  // show runs on a worker thread while the dialog is clicked through WhenShown on this side. The
  // worker's answer is polled until it turns non-zero.
  std::thread worker([&] { answer = box.show(Report()); });
  WhenShown(QStringLiteral("QZDumpBox"), [](QWidget* dialog) { Button(dialog, eDumpBox_IgnoreAlways)->click(); });
  EXPECT_TRUE(qttest::WaitUntil([&] { return answer != 0; }, 10000));
  worker.join();
  EXPECT_EQ(answer, eDumpBox_IgnoreAlways);
}

TEST(QtPrompt, AnswersWithTheClickedButton) {
  client::QtPrompt prompt;
  platform::PromptRequest request;
  request.buttons = platform::PromptButtons::YesNo;
  request.caption = L"Launcher";
  request.text = L"Close the game?";
  request.defaultAnswer = platform::PromptAnswer::Yes;
  WhenShown(QStringLiteral("QZPrompt"), [](QWidget* box) {
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
      // The '&' mnemonic marker is removed before comparing, so "&No" matches "No".
      if (button->text().remove('&') == QStringLiteral("No")) button->click();
    }
  });
  EXPECT_EQ(prompt.show(request), platform::PromptAnswer::No);
}

TEST(DesktopDialogs, HeadlessRunsKeepTheConsoleDefaults) {
  // This test requires the offscreen platform. There, DesktopDialogs installs nothing and the
  // console dump box and prompt remain the globals.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  client::DesktopDialogs dialogs;
  EXPECT_FALSE(dialogs.installed());
  EXPECT_NE(std::dynamic_pointer_cast<QZConsoleDumpBox>(qz::getDumpBox()), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<platform::ConsolePrompt>(platform::getPrompt()), nullptr);
}

}  // namespace
