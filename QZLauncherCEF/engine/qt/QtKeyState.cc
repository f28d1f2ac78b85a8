#include "QZLauncherCEF/engine/qt/QtKeyState.h"

#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "QZLauncherCEF/engine/Engine.h"

namespace engine {

namespace {

// X keysyms of the side-specific modifier keys, and the bit each one sets in sides_down_.
struct SideKey {
  std::uint32_t keysym;
  unsigned bit;
  int virtual_key;  // VK_LSHIFT ... VK_RMENU
};
constexpr SideKey kSideKeys[] = {
    {0xFFE1, 1u << 0, 0xA0}, {0xFFE2, 1u << 1, 0xA1},  // Shift_L, Shift_R
    {0xFFE3, 1u << 2, 0xA2}, {0xFFE4, 1u << 3, 0xA3},  // Control_L, Control_R
    {0xFFE9, 1u << 4, 0xA4}, {0xFFEA, 1u << 5, 0xA5},  // Alt_L, Alt_R
    {0xFE03, 1u << 5, 0xA5},                           // ISO_Level3_Shift (AltGr) counts as right Alt
};

constexpr std::uint32_t kX11LockMask = 0x02;  // Caps Lock
constexpr std::uint32_t kX11Mod2Mask = 0x10;  // Num Lock on the usual keyboard maps

constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);

bool LedOn(const std::filesystem::path& led) {
  std::ifstream file(led / "brightness");
  int value = 0;
  return file >> value && value > 0;
}

}  // namespace

QtKeyState::QtKeyState(std::string leds_folder) : leds_folder_(std::move(leds_folder)) {}

QtKeyState::Leds QtKeyState::ReadLockLeds(const std::string& folder) {
  Leds leds;
  if (folder.empty()) return leds;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with("::capslock")) {
      leds.found = true;
      leds.caps_lock = leds.caps_lock || LedOn(it->path());
    } else if (name.ends_with("::numlock")) {
      leds.found = true;
      leds.num_lock = leds.num_lock || LedOn(it->path());
    }
  }
  return leds;
}

void QtKeyState::OnKeyEvent(bool press, int qt_key, std::uint32_t native_virtual_key,
                            std::uint32_t native_modifiers, bool x11_state, unsigned qt_modifiers) {
  modifiers_.store(qt_modifiers);
  for (const SideKey& side : kSideKeys) {
    if (side.keysym != native_virtual_key) continue;
    if (press) sides_down_.fetch_or(side.bit); else sides_down_.fetch_and(~side.bit);
  }
  // X11 gives the lock state before the event; a press of a lock key then flips it.
  bool caps = x11_state ? (native_modifiers & kX11LockMask) != 0 : caps_lock_.load();
  bool num = x11_state ? (native_modifiers & kX11Mod2Mask) != 0 : num_lock_.load();
  if (press && qt_key == Qt::Key_CapsLock) caps = !caps;
  if (press && qt_key == Qt::Key_NumLock) num = !num;
  caps_lock_.store(caps);
  num_lock_.store(num);
}

bool QtKeyState::Toggled(bool caps) const {
  const Leds leds = ReadLockLeds(leds_folder_);
  if (leds.found) return caps ? leds.caps_lock : leds.num_lock;
  return caps ? caps_lock_.load() : num_lock_.load();
}

std::int16_t QtKeyState::GetKeyState(int virtual_key) const {
  unsigned modifiers = modifiers_.load();
  // On the UI thread Qt can ask the window system for the live state.
  if (Engine* e = Engine::Get(); e && e->CurrentlyOnUiThread() && qGuiApp) {
    modifiers = static_cast<unsigned>(QGuiApplication::queryKeyboardModifiers().toInt());
  }
  switch (virtual_key) {
    case 0x10: return (modifiers & Qt::ShiftModifier) ? kDown : 0;
    case 0x11: return (modifiers & Qt::ControlModifier) ? kDown : 0;
    case 0x12: return (modifiers & Qt::AltModifier) ? kDown : 0;
    case 0x14: return Toggled(true) ? 1 : 0;
    case 0x90: return Toggled(false) ? 1 : 0;
    default: break;
  }
  const unsigned sides = sides_down_.load();
  for (const SideKey& side : kSideKeys) {
    if (side.virtual_key == virtual_key && (sides & side.bit)) return kDown;
  }
  return 0;
}

}  // namespace engine
