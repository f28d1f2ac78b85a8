/*
 * Converts between logical and device pixels by flooring, caches the screen scale factor under a
 * mutex, and turns key state plus message flags into engine event flags. Key state is read through
 * KeyState, which prefers an installed KeyStateSource and otherwise asks the engine. The scale
 * factor likewise prefers an installed DPI source. Both sources can be swapped at any time, and
 * swapping the DPI source drops the cached factor so the next read uses the new source.
 */
#include "QZLauncherCEF/cefclient/browser/util_win.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "QZLauncherCEF/engine/Engine.h"

namespace client {

namespace {

std::mutex g_scale_mutex;
// Guarded by g_scale_mutex together with the cached factor; SetScreenDpiSource resets both at
// once, so a cached factor never outlives the source it came from.
std::function<int()> g_dpi_source;
float g_scale_factor = 0.0f;  // 0 = not read yet

std::atomic<const KeyStateSource*> g_key_state{nullptr};

std::int16_t KeyState(int virtual_key) {
  // Acquire pairs with the release store in SetKeyStateSource, so a source installed on another
  // thread is seen fully built.
  if (const KeyStateSource* source = g_key_state.load(std::memory_order_acquire)) {
    return source->GetKeyState(virtual_key);
  }
  const engine::Engine* e = engine::Engine::Get();
  // With no engine, every key reads 0: up and not toggled.
  return e ? e->GetKeyState(virtual_key) : 0;
}

bool IsKeyToggled(int virtual_key) { return (KeyState(virtual_key) & 1) != 0; }

constexpr std::uint32_t kExtendedKeyBit = 1u << 24;

}  // namespace

int LogicalToDevice(int value, float device_scale_factor) {
  // Flooring, not rounding: 15 at scale 1.25 gives 18 (from 18.75), and -1 at 1.5 gives -2.
  return static_cast<int>(std::floor(static_cast<float>(value) * device_scale_factor));
}

engine::Rect LogicalToDevice(const engine::Rect& value, float scale) {
  return {LogicalToDevice(value.x, scale), LogicalToDevice(value.y, scale),
          LogicalToDevice(value.width, scale), LogicalToDevice(value.height, scale)};
}

int DeviceToLogical(int value, float device_scale_factor) {
  // Also floors, so a round trip can lose a pixel: 18 at 1.25 gives 14 (from 14.4), not the
  // original 15.
  return static_cast<int>(std::floor(static_cast<float>(value) / device_scale_factor));
}

engine::Point DeviceToLogical(const engine::Point& value, float scale) {
  return {DeviceToLogical(value.x, scale), DeviceToLogical(value.y, scale)};
}

engine::Size DeviceToLogical(const engine::Size& value, float scale) {
  return {DeviceToLogical(value.width, scale), DeviceToLogical(value.height, scale)};
}

float GetDeviceScaleFactor() {
  std::lock_guard<std::mutex> lock(g_scale_mutex);
  // 0 marks the cache as empty; any positive factor stored below is returned from then on.
  if (g_scale_factor != 0.0f) return g_scale_factor;
  if (g_dpi_source) {
    const int dpi = g_dpi_source();
    // For example, 144 DPI gives 1.5; a zero or negative reading caches 1.0.
    g_scale_factor = dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;  // unreadable: 100 %
    return g_scale_factor;
  }
  // The engine's screen; while it does not know one yet, 100 % without caching the guess.
  const engine::Engine* e = engine::Engine::Get();
  const float factor = e ? e->GetScreenScaleFactor() : 0.0f;
  // Not stored, so a later call tries again once the engine knows its screen.
  if (factor <= 0.0f) return 1.0f;
  g_scale_factor = factor;
  return g_scale_factor;
}

void SetScreenDpiSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(g_scale_mutex);
  g_dpi_source = std::move(source);
  g_scale_factor = 0.0f;
}

std::wstring GetResourceString(int id) {
  static const std::map<int, std::wstring> kStrings = {
      {103, L"QZLauncher"},  // window title
      {109, L"QZLAUNCHER"},  // window class name
  };
  auto it = kStrings.find(id);
  if (it == kStrings.end()) return std::wstring();
  // Caps the text at 99 characters; shorter strings come back whole.
  return it->second.substr(0, 99);
}

void SetKeyStateSource(const KeyStateSource* source) {
  g_key_state.store(source, std::memory_order_release);
}

bool IsKeyDown(int virtual_key) { return (KeyState(virtual_key) & 0x8000) != 0; }

std::uint32_t GetCefKeyboardModifiers(int virtual_key, std::uint32_t key_flags) {
  std::uint32_t modifiers = 0;
  if (IsKeyDown(kVkShift)) modifiers |= engine::kEventFlagShiftDown;
  if (IsKeyDown(kVkControl)) modifiers |= engine::kEventFlagControlDown;
  if (IsKeyDown(kVkMenu)) modifiers |= engine::kEventFlagAltDown;
  if (IsKeyToggled(kVkNumLock)) modifiers |= engine::kEventFlagNumLockOn;
  if (IsKeyToggled(kVkCapital)) modifiers |= engine::kEventFlagCapsLockOn;

  // Bit 24 of the key message's lParam marks an extended key; the cases below use it to tell
  // keypad keys from their duplicates.
  const bool extended = (key_flags & kExtendedKeyBit) != 0;
  switch (virtual_key) {
    case kVkReturn:
      // Return with the extended bit is the keypad's Enter.
      if (extended) modifiers |= engine::kEventFlagIsKeyPad;
      break;
    case kVkInsert:
    case kVkDelete:
    case kVkPrior: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case kVkDown:
      // For these keys it is the non-extended form that comes from the keypad, the reverse of
      // Return.
      if (!extended) modifiers |= engine::kEventFlagIsKeyPad;
      break;
    case kVkNumLock:
    case kVkClear:
    case kVkNumpad0: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0x68: case 0x69: case 0x6A: case kVkAdd: case kVkSubtract: case 0x6E: case kVkDivide:
      // Keys that exist only on the keypad get the flag regardless of the extended bit.
      modifiers |= engine::kEventFlagIsKeyPad;
      break;
    case kVkShift:
      // Left is checked first, so with both keys down only IsLeft is set, and with neither down no
      // side flag is set; Control and Alt below work the same way.
      if (IsKeyDown(kVkLShift)) modifiers |= engine::kEventFlagIsLeft;
      else if (IsKeyDown(kVkRShift)) modifiers |= engine::kEventFlagIsRight;
      break;
    case kVkControl:
      if (IsKeyDown(kVkLControl)) modifiers |= engine::kEventFlagIsLeft;
      else if (IsKeyDown(kVkRControl)) modifiers |= engine::kEventFlagIsRight;
      break;
    case kVkMenu:
      if (IsKeyDown(kVkLMenu)) modifiers |= engine::kEventFlagIsLeft;
      else if (IsKeyDown(kVkRMenu)) modifiers |= engine::kEventFlagIsRight;
      break;
    case kVkLWin:
      // Each Windows key has its own code, so its side is known without reading key state.
      modifiers |= engine::kEventFlagIsLeft;
      break;
    case kVkRWin:
      modifiers |= engine::kEventFlagIsRight;
      break;
    default:
      break;
  }
  return modifiers;
}

std::uint32_t GetCefMouseModifiers(std::uint32_t mouse_flags) {
  std::uint32_t modifiers = 0;
  if (mouse_flags & kMkControl) modifiers |= engine::kEventFlagControlDown;
  if (mouse_flags & kMkShift) modifiers |= engine::kEventFlagShiftDown;
  // Mouse flags carry no Alt bit, so Alt comes from the key state, like the lock keys.
  if (IsKeyDown(kVkMenu)) modifiers |= engine::kEventFlagAltDown;
  if (mouse_flags & kMkLButton) modifiers |= engine::kEventFlagLeftMouseButton;
  if (mouse_flags & kMkMButton) modifiers |= engine::kEventFlagMiddleMouseButton;
  if (mouse_flags & kMkRButton) modifiers |= engine::kEventFlagRightMouseButton;
  if (IsKeyToggled(kVkNumLock)) modifiers |= engine::kEventFlagNumLockOn;
  if (IsKeyToggled(kVkCapital)) modifiers |= engine::kEventFlagCapsLockOn;
  return modifiers;
}

}  // namespace client
