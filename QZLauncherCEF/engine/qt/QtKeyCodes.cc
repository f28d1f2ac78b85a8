/*
 * Converts keys and modifiers between Qt and the engine's key events in both directions. Letters,
 * digits and F1–F24 map by offset within their contiguous runs, and every other key goes through a
 * linear search of kKeys. The modifier conversions test four bits one at a time, so any other
 * modifier or flag bit is dropped.
 */
#include "QZLauncherCEF/engine/qt/QtKeyCodes.h"

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace engine {

namespace {

struct KeyPair {
  int qt_key;
  int windows_key;
};

// Keys outside the letter, digit and function-key runs. Key_Enter shares VK_RETURN with
// Key_Return; the reverse direction takes the first entry.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Space, 0x20},     {Qt::Key_Return, 0x0D},   {Qt::Key_Enter, 0x0D},
    {Qt::Key_Escape, 0x1B},    {Qt::Key_Tab, 0x09},      {Qt::Key_Backspace, 0x08},
    {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},     {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},    {Qt::Key_Shift, 0x10},    {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},       {Qt::Key_CapsLock, 0x14}, {Qt::Key_NumLock, 0x90},
    // Punctuation of the US layout (the original platform's OEM keys).
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Equal, 0xBB},     {Qt::Key_Comma, 0xBC},
    {Qt::Key_Minus, 0xBD},     {Qt::Key_Period, 0xBE},    {Qt::Key_Slash, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
};

}  // namespace

int ToWindowsKeyCode(int key) {
  // Offset within the run: Qt::Key_C is two past Qt::Key_A, so it maps to 'A' + 2, which is 'C'
  // (0x43).
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  // F1..F24 land on 0x70..0x87; for example, Key_F5 gives 0x70 + 4 = 0x74.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  for (const KeyPair& pair : kKeys) {
    if (pair.qt_key == key) return pair.windows_key;
  }
  return 0;
}

int ToQtKey(int code) {
  if (code >= 'A' && code <= 'Z') return Qt::Key_A + (code - 'A');
  if (code >= '0' && code <= '9') return Qt::Key_0 + (code - '0');
  // The upper bound 0x87 is 0x70 + 23, the same 24-key run as above, so function keys round-trip.
  if (code >= 0x70 && code <= 0x87) return Qt::Key_F1 + (code - 0x70);
  for (const KeyPair& pair : kKeys) {
    if (pair.windows_key == code) return pair.qt_key;
  }
  return Qt::Key_unknown;
}

std::uint32_t ToEventFlags(Qt::KeyboardModifiers m) {
  std::uint32_t flags = 0;
  if (m & Qt::ShiftModifier) flags |= kEventFlagShiftDown;
  if (m & Qt::ControlModifier) flags |= kEventFlagControlDown;
  if (m & Qt::AltModifier) flags |= kEventFlagAltDown;
  if (m & Qt::KeypadModifier) flags |= kEventFlagIsKeyPad;
  return flags;
}

bool IsSystemKey(int qt_key, Qt::KeyboardModifiers modifiers) {
  // F10 counts as a system key even with no modifier held.
  if (qt_key == Qt::Key_F10) return true;
  return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);
}

Qt::KeyboardModifiers ToQtModifiers(std::uint32_t flags) {
  // Starts with no modifiers, so a flag of 0 yields Qt::NoModifier.
  Qt::KeyboardModifiers m;
  if (flags & kEventFlagShiftDown) m |= Qt::ShiftModifier;
  if (flags & kEventFlagControlDown) m |= Qt::ControlModifier;
  if (flags & kEventFlagAltDown) m |= Qt::AltModifier;
  if (flags & kEventFlagIsKeyPad) m |= Qt::KeypadModifier;
  return m;
}

}  // namespace engine
