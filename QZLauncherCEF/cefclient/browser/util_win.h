// Small helpers shared by the shell's windows: logical <-> device pixel conversion, the screen
// scale factor, built-in string resources, and the translation of keyboard and mouse state into the
// engine's event flags. Key codes are Windows virtual-key values, as the engine's key events carry
// them; the screen and the key state come from the engine (the real screen and keyboard with the
// Qt engine) unless a test installs its own sources.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "QZLauncherCEF/engine/EngineTypes.h"

namespace client {

// floor(value x scale) / floor(value / scale); the Rect, Point and Size forms apply it to each member.
int LogicalToDevice(int value, float device_scale_factor);
engine::Rect LogicalToDevice(const engine::Rect& value, float device_scale_factor);
int DeviceToLogical(int value, float device_scale_factor);
engine::Point DeviceToLogical(const engine::Point& value, float device_scale_factor);
engine::Size DeviceToLogical(const engine::Size& value, float device_scale_factor);

// Screen pixels per logical inch / 96, read once and cached for the process: from the installed
// DPI source, else from the engine's screen (1.0, not cached, while the engine knows none).
// Any thread.
float GetDeviceScaleFactor();
// A DPI source for tests (empty: the engine's screen). Installing one clears the cached factor.
void SetScreenDpiSource(std::function<int()> source);

// A built-in string resource, at most 99 characters; empty when there is none with that id.
std::wstring GetResourceString(int id);

// State of one key as GetKeyState reports it: bit 15 set = down, bit 0 set = toggled on.
class KeyStateSource {
 public:
  virtual ~KeyStateSource() = default;
  virtual std::int16_t GetKeyState(int virtual_key) const = 0;
};
// The source the helpers below read (null: the engine's keyboard, whose default is every key up
// and untoggled). Not owned.
void SetKeyStateSource(const KeyStateSource* source);

// Windows virtual keys used here.
enum VirtualKey : int {
  kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkCapital = 0x14,
  kVkPrior = 0x21, kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkLWin = 0x5B,
  kVkRWin = 0x5C, kVkNumpad0 = 0x60, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDivide = 0x6F,
  kVkNumLock = 0x90, kVkClear = 0x0C, kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2,
  kVkRControl = 0xA3, kVkLMenu = 0xA4, kVkRMenu = 0xA5,
};

// Mouse message key flags (MK_*).
enum MouseKeyFlags : std::uint32_t {
  kMkLButton = 0x0001, kMkRButton = 0x0002, kMkShift = 0x0004, kMkControl = 0x0008,
  kMkMButton = 0x0010,
};

bool IsKeyDown(int virtual_key);
// Flags of a key event: `key_flags` is the key message's lParam (bit 24 = extended key).
std::uint32_t GetCefKeyboardModifiers(int virtual_key, std::uint32_t key_flags);
// Flags of a mouse event: `mouse_flags` is the mouse message's wParam (MK_*).
std::uint32_t GetCefMouseModifiers(std::uint32_t mouse_flags);

}  // namespace client
