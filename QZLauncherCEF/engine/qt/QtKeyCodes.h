// Key codes and modifier flags between Qt and the engine's key events, which carry the original
// platform's virtual-key codes. Thread-safe: pure functions.
#pragma once

#include <Qt>

#include <cstdint>

namespace engine {

// The virtual-key code of a Qt key (0 when there is none).
int ToWindowsKeyCode(int qt_key);
// The Qt key of a virtual-key code (Qt::Key_unknown when there is none).
int ToQtKey(int windows_key_code);

// Event flags (EventFlags) of Qt keyboard modifiers, and back.
std::uint32_t ToEventFlags(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers ToQtModifiers(std::uint32_t event_flags);

// Whether a key is a system key as the engine's key events mean it: Alt held without Control (with
// Control it is AltGr typing), or F10.
bool IsSystemKey(int qt_key, Qt::KeyboardModifiers modifiers);
// The native modifier bit a synthesized Qt key event carries for a system key (X11's Alt, Mod1).
constexpr std::uint32_t kNativeSystemKeyModifier = 0x8;

}  // namespace engine
