// Keyboard state for the shell's key helpers, answered the way the original platform's
// GetKeyState does (bit 15 = down, bit 0 = toggled on) for Windows virtual-key codes.
// - Shift, Control and Alt: the modifiers Qt reports (queried live on the UI thread).
// - Their left and right keys: tracked from the key events the engine sees (X keysyms).
// - Caps Lock and Num Lock: the keyboard LEDs under /sys/class/leds when the machine has any,
//   else the lock state carried by the events (X11), else tracked from the lock keys' presses.
// OnKeyEvent runs on the UI thread; GetKeyState may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace engine {

class QtKeyState {
 public:
  // `leds_folder`: where the keyboard LEDs are listed (empty: no LEDs are read).
  explicit QtKeyState(std::string leds_folder = "/sys/class/leds");

  // A key event seen by the engine: the Qt key, the native keysym, the native modifier state
  // (X11 state before the event, 0 when the platform gives none) and whether that state is X11's.
  void OnKeyEvent(bool press, int qt_key, std::uint32_t native_virtual_key,
                  std::uint32_t native_modifiers, bool x11_state, unsigned qt_modifiers);

  std::int16_t GetKeyState(int virtual_key) const;

  // Reads the Caps Lock and Num Lock LEDs of every keyboard in `folder` (names ending in
  // "::capslock" / "::numlock", value in "brightness"). Sets `found` when any such LED exists.
  struct Leds {
    bool found = false;
    bool caps_lock = false;
    bool num_lock = false;
  };
  static Leds ReadLockLeds(const std::string& folder);

 private:
  bool Toggled(bool caps) const;

  const std::string leds_folder_;
  std::atomic<unsigned> modifiers_{0};      // Qt::KeyboardModifiers of the last event
  std::atomic<unsigned> sides_down_{0};     // bits: left/right shift, control, alt
  std::atomic<bool> caps_lock_{false};      // tracked lock state
  std::atomic<bool> num_lock_{false};
};

}  // namespace engine
