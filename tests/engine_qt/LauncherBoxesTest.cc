// The launcher's message boxes on the real engine, with the shipped English texts
// (tools/ui-texts-en.ini): each question shows its words, and a box the launcher shows while its
// window still waits for the page's "Ready" (here the page's "ForceGameClose" while the game runs)
// never ends the launcher when answered (Qt would quit when its last visible window closes); the
// page then gets ready, the window shows, and only closing the window ends the loop. Screenshots in
// <build>/test-artifacts/: launcher-box-before-ready.png, launcher-window-after-box.png,
// launcher-box-too-many-launchers.png and launcher-box-other-launcher.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <string>

#include "Platform/Prompt.h"
#include "QZLauncherCEF/cefclient/browser/single_instance.h"
#include "QZLauncherCEF/cefclient/qt/qt_prompt.h"
#include "tests/engine_qt/LauncherWindowFixture.h"
#include "tests/support/FakeProcessTable.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A page that asks "ForceGameClose" first and says "Ready" only once it has the answer.
constexpr char kPage[] = R"(<!doctype html>
<html><body style="color: #e8e8e8; font: 20px sans-serif"><p id="state">asking</p><script>
  function ready(answer) {
    document.getElementById('state').textContent = 'ForceGameClose answered (' + answer + '), then Ready';
    cefQuery({request: 'Ready'});
  }
  cefQuery({request: 'ForceGameClose', onSuccess: ready, onFailure: function (c, t) { ready(t); }});
</script></body></html>
)";

struct LauncherBoxes : qttest::LauncherWindowFixture {
  void SetUp() override {
    UseSettings(L"KR", L"STONEMARROW",
                "[CONFIG]\nTITLE=X\nLANGUAGE=EN\nTELEMETRY_SALT=test-salt\n\n" +
                    qztest::readFile(fs::path(QZ_SOURCE_DIR) / "tools" / "ui-texts-en.ini"));
    qztest::writeFile(page_box / "index.html", kPage);
    ASSERT_NO_FATAL_FAILURE(StartShell({}, "file://" + fs::canonical(page_box / "index.html").string()));
    table->processes = {{4242, "Stonemarrow64.exe"}};  // the game runs
    // Qt message boxes, as the launcher has on a display (this runs offscreen).
    previous_prompt = platform::setPrompt(std::make_shared<client::QtPrompt>());
  }
  void TearDown() override {
    platform::setPrompt(previous_prompt);
    LauncherWindowFixture::TearDown();
  }

  qztest::TempDir page_box;
  qztest::ScopedFakeProcessTable table;
  std::shared_ptr<platform::Prompt> previous_prompt;
};

TEST_F(LauncherBoxes, AnsweringABoxBeforeReadyKeepsTheLauncherRunning) {
  std::string question;
  bool window_hidden_during_box = false;
  bool ready_and_shown = false;
  bool timed_out = false;
  std::shared_ptr<client::RootWindowWin> main_window;

  qttest::WhenShown(QStringLiteral("QZPrompt"), [&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    question = box->text().toStdString();
    QWidget* root = qttest::TopLevelNamed(QStringLiteral("QZLAUNCHER"));
    window_hidden_during_box = root && !root->isVisible() && !client::RootWindowWin::IsPageReady();
    EXPECT_TRUE(qttest::SaveArtifact(box->grab().toImage(), "launcher-box-before-ready.png"));
    box->button(QMessageBox::No)->click();
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* root = qttest::TopLevelNamed(QStringLiteral("QZLAUNCHER"));
    if (!client::RootWindowWin::IsPageReady() || !root || !root->isVisible()) return;
    poll.stop();
    ready_and_shown = true;
    QTimer::singleShot(500, [&, root = QPointer<QWidget>(root)] {
      if (root) {
        EXPECT_TRUE(qttest::SaveArtifact(root->grab().toImage(), "launcher-window-after-box.png"));
      }
      main_window->Close(false);  // the way the launcher ends: its last window goes
      main_window.reset();
    });
  });
  poll.start(20);
  QTimer::singleShot(40000, [&] {
    timed_out = true;
    QCoreApplication::quit();
  });

  ASSERT_TRUE(Manager()->CreateRootWindow(false, false, engine::Rect{}, ""));
  main_window = std::dynamic_pointer_cast<client::RootWindowWin>(Manager()->GetWindows().at(0));
  ASSERT_TRUE(main_window);
  loop->Run();

  EXPECT_EQ(question, "The game is running. Close it now?");
  EXPECT_TRUE(window_hidden_during_box) << "the box came after the window showed";
  EXPECT_TRUE(ready_and_shown) << "the launcher ended when the box closed, before the page got ready";
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(Manager()->GetWindows().empty());
  EXPECT_TRUE(table->terminated.empty());  // answered No: the game runs on
}

// The single-instance guard's two questions show their words; answered No, this start gives way
// and ends nothing.
TEST_F(LauncherBoxes, TheSingleInstanceQuestionsShowTheirWords) {
  struct Row {
    std::vector<platform::ProcessEntry> processes;
    const char* question;
    const char* screenshot;
  } rows[] = {
      {{{11, "StonemarrowPatcher32.qze"}, {12, "StonemarrowPatcher32.qze"}, {13, "StonemarrowPatcher32.qze"},
        {14, "StonemarrowPatcher32.qze"}},
       "Too many launchers are running. Close the other launchers and go on?",
       "launcher-box-too-many-launchers.png"},
      {{{21, "StonemarrowLauncher.exe"}, {22, "StonemarrowLauncher.exe"}},
       "Another launcher is running. Close it and go on?",
       "launcher-box-other-launcher.png"},
  };
  for (const Row& row : rows) {
    table->processes = row.processes;
    std::string question;
    qttest::WhenShown(QStringLiteral("QZPrompt"), [&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      ASSERT_NE(box, nullptr);
      question = box->text().toStdString();
      EXPECT_TRUE(qttest::SaveArtifact(box->grab().toImage(), row.screenshot));
      box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(client::EnsureSingleInstance());
    EXPECT_EQ(question, row.question);
    EXPECT_TRUE(table->terminated.empty());
  }
}

}  // namespace
