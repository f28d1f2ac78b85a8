// The off-screen widget's key messages: which keys are system keys follows the engine's own rule
// (Alt without Control, or F10), so that F10 is flagged and the characters Ctrl+Alt types (AltGr on
// many layouts) reach the page as characters instead of being dropped as menu mnemonics.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_gl_widget.h"
#include "QZLauncherCEF/engine/qt/QtKeyCodes.h"

namespace {

using client::OsrKeyMessage;

// Records the key messages the widget hands on.
class KeyRecordingHost : public client::OsrNativeWindow::Host {
 public:
  void OnNativeSize() override {}
  void OnNativeFocus(bool) override {}
  void OnNativeCaptureLost() override {}
  void OnNativeExposed() override {}
  void OnNativeRender() override {}
  void OnNativeKey(const OsrKeyMessage& message) override { messages.push_back(message); }
  void OnNativeMouse(const client::OsrMouseMessage&) override {}
  void OnNativeDestroyed() override {}
  std::vector<OsrKeyMessage> messages;
};

std::string Describe(const std::vector<OsrKeyMessage>& messages) {
  static const char* const kKinds[] = {"KeyDown", "KeyUp", "Char", "SysKeyDown", "SysKeyUp", "SysChar"};
  std::string out;
  for (const OsrKeyMessage& m : messages) {
    out += std::string(out.empty() ? "" : " ") + kKinds[m.kind] + "(" + std::to_string(m.key_code) + ")";
  }
  return out;
}

TEST(OsrGLWidgetKeys, SystemKeysFollowTheEnginesRule) {
  const struct {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    std::string messages;  // press then release
  } rows[] = {
      {"a plain key", Qt::Key_B, Qt::NoModifier, "b", "KeyDown(66) Char(98) KeyUp(66)"},
      {"Alt+M, a menu mnemonic", Qt::Key_M, Qt::AltModifier, "m", "SysKeyDown(77) SysChar(109) SysKeyUp(77)"},
      {"F10, which opens menus", Qt::Key_F10, Qt::NoModifier, "", "SysKeyDown(121) SysKeyUp(121)"},
      {"Ctrl+Alt+Q typing '@' (AltGr)", Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, "@",
       "KeyDown(81) Char(64) KeyUp(81)"},
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "", "KeyDown(67) KeyUp(67)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The engine's rule says the same of the key.
    EXPECT_EQ(engine::IsSystemKey(row.key, row.modifiers), row.messages.rfind("Sys", 0) == 0);
    KeyRecordingHost host;
    client::OsrGLWidget widget(nullptr, 0xFFFFFFFF, &host);
    QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers, QString::fromUtf8(row.text));
    QKeyEvent release(QEvent::KeyRelease, row.key, row.modifiers, QString::fromUtf8(row.text));
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
    EXPECT_EQ(Describe(host.messages), row.messages);
  }
}

}  // namespace
