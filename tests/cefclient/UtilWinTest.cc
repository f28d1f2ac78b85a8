/*
 * Tests the Windows input and screen helpers against replaceable sources: a DPI callback and a
 * key-state object installed by the tests, or, once both are cleared, whatever a FakeEngine
 * reports. Scale conversions, resource strings, keyboard and mouse modifier flags and the single
 * hidden helper window are checked. Every test that installs a source clears it again with nullptr
 * before it ends, so later tests fall back to the engine path.
 */
#include <gtest/gtest.h>

#include <map>

#include "QZLauncherCEF/cefclient/browser/temp_window_win.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace {

using namespace client;

TEST(UtilWin, ScaleConversions) {
  // 144 DPI against the 96 DPI baseline gives 1.5.
  SetScreenDpiSource([] { return 144; });
  EXPECT_FLOAT_EQ(GetDeviceScaleFactor(), 1.5f);
  SetScreenDpiSource([] { return 0; });  // unreadable: 100 %
  EXPECT_FLOAT_EQ(GetDeviceScaleFactor(), 1.0f);
  SetScreenDpiSource(nullptr);

  // The expected values round down toward negative infinity, not toward zero. For example, 25×1.5
  // = 37.5 gives 37, 7×1.25 = 8.75 gives 8, and −3×1.5 = −4.5 gives −5 where truncation would give
  // −4. The other direction behaves the same way: 25/1.5 ≈ 16.67 gives 16.
  struct Case {
    int value;
    float scale;
    int device;
    int logical;
  } cases[] = {
      {24, 1.5f, 36, 16}, {25, 1.5f, 37, 16}, {0, 2.0f, 0, 0}, {1450, 1.5f, 2175, 966},
      {7, 1.25f, 8, 5},   {-3, 1.5f, -5, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogicalToDevice(c.value, c.scale), c.device) << c.value << "x" << c.scale;
    EXPECT_EQ(DeviceToLogical(c.value, c.scale), c.logical) << c.value << "/" << c.scale;
  }
  // Each field is converted on its own, so Rect{1,2,…} becomes {1,3,…}, because 1×1.5 = 1.5 rounds
  // down to 1 and 2×1.5 = 3.
  EXPECT_EQ(LogicalToDevice(engine::Rect{1, 2, 24, 800}, 1.5f), (engine::Rect{1, 3, 36, 1200}));
  EXPECT_EQ(DeviceToLogical(engine::Point{25, 36}, 1.5f), (engine::Point{16, 24}));
  EXPECT_EQ(DeviceToLogical(engine::Size{2175, 1200}, 1.5f), (engine::Size{1450, 800}));
}

TEST(UtilWin, ResourceStrings) {
  EXPECT_FALSE(GetResourceString(103).empty());
  EXPECT_FALSE(GetResourceString(109).empty());
  // An id with no string in the resource table yields an empty wide string, not an error.
  EXPECT_EQ(GetResourceString(99999), L"");
}

// A key-state source answered from a map; any key not listed reads 0, meaning neither held nor
// toggled.
class TableKeyState : public KeyStateSource {
 public:
  std::int16_t GetKeyState(int vk) const override {
    auto it = keys.find(vk);
    return it == keys.end() ? 0 : it->second;
  }
  std::map<int, std::int16_t> keys;
};

// These follow the Win32 key-state conventions: the high bit marks a held key, the low bit a
// toggled one, and bit 24 of the key message flags marks an extended key.
constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t kToggled = 1;
constexpr std::uint32_t kExtended = 1u << 24;

TEST(UtilWin, KeyboardModifiersTable) {
  TableKeyState state;
  SetKeyStateSource(&state);
  // The extended bit decides the keypad flag. Return and Divide count as keypad only with the bit
  // set, while arrows count as keypad only without it. Shift, Control and Alt report left or right
  // from their side-specific keys, and Caps Lock counts as on only from its toggle bit.
  struct Case {
    const char* name;
    std::map<int, std::int16_t> keys;
    int vk;
    std::uint32_t flags;
    std::uint32_t expected;
  } cases[] = {
      {"plain letter", {}, 'A', 0, 0},
      {"main return", {}, kVkReturn, 0, 0},
      {"keypad return", {}, kVkReturn, kExtended, engine::kEventFlagIsKeyPad},
      {"arrow block", {}, 0x25, kExtended, 0},
      {"keypad arrow", {}, 0x25, 0, engine::kEventFlagIsKeyPad},
      {"keypad delete", {}, kVkDelete, 0, engine::kEventFlagIsKeyPad},
      {"numpad 5", {}, 0x65, 0, engine::kEventFlagIsKeyPad},
      {"separator 108 is not keypad", {}, 0x6C, 0, 0},
      {"divide", {}, kVkDivide, kExtended, engine::kEventFlagIsKeyPad},
      {"left shift", {{kVkShift, kDown}, {kVkLShift, kDown}}, kVkShift, 0,
       engine::kEventFlagShiftDown | engine::kEventFlagIsLeft},
      {"right control", {{kVkControl, kDown}, {kVkRControl, kDown}}, kVkControl, 0,
       engine::kEventFlagControlDown | engine::kEventFlagIsRight},
      {"left alt", {{kVkMenu, kDown}, {kVkLMenu, kDown}}, kVkMenu, 0,
       engine::kEventFlagAltDown | engine::kEventFlagIsLeft},
      {"windows keys", {}, kVkRWin, 0, engine::kEventFlagIsRight},
      {"toggles", {{kVkCapital, kToggled}, {kVkNumLock, kToggled}}, 'A', 0,
       engine::kEventFlagCapsLockOn | engine::kEventFlagNumLockOn},
      {"caps held but not toggled", {{kVkCapital, kDown}}, 'A', 0, 0},
  };
  for (const auto& c : cases) {
    state.keys = c.keys;
    EXPECT_EQ(GetCefKeyboardModifiers(c.vk, c.flags), c.expected) << c.name;
  }
  state.keys = {{kVkCapital, kDown}};
  // IsKeyDown tests the held bit, so Caps Lock held reads true and an absent Shift reads false.
  EXPECT_TRUE(IsKeyDown(kVkCapital));
  EXPECT_FALSE(IsKeyDown(kVkShift));
  SetKeyStateSource(nullptr);
}

TEST(UtilWin, MouseModifiersTable) {
  TableKeyState state;
  SetKeyStateSource(&state);
  // Button and Shift/Control flags come from the message's MK bits alone.
  EXPECT_EQ(GetCefMouseModifiers(kMkLButton | kMkShift),
            engine::kEventFlagLeftMouseButton | engine::kEventFlagShiftDown);
  EXPECT_EQ(GetCefMouseModifiers(kMkRButton | kMkMButton | kMkControl),
            engine::kEventFlagRightMouseButton | engine::kEventFlagMiddleMouseButton |
                engine::kEventFlagControlDown);
  state.keys = {{kVkMenu, kDown}, {kVkCapital, kToggled}};
  // With no MK bits, Alt and the Caps Lock toggle are still read from the key-state source.
  EXPECT_EQ(GetCefMouseModifiers(0), engine::kEventFlagAltDown | engine::kEventFlagCapsLockOn);
  SetKeyStateSource(nullptr);
}

TEST(UtilWin, WithoutTestSourcesTheEnginesScreenAndKeyboardAnswer) {
  SetScreenDpiSource(nullptr);
  SetKeyStateSource(nullptr);
  // With neither a source nor an engine the answer is 1.0, and it is not kept, so a later engine
  // can still be read.
  EXPECT_FLOAT_EQ(GetDeviceScaleFactor(), 1.0f);  // no engine: 100 %, not kept
  engine::FakeEngine fake;
  EXPECT_FLOAT_EQ(GetDeviceScaleFactor(), 1.0f);  // the engine knows no screen yet
  fake.set_screen_scale_factor(1.5f);
  EXPECT_FLOAT_EQ(GetDeviceScaleFactor(), 1.5f);
  fake.set_screen_scale_factor(2.0f);
  // The first read with an engine (1.5) is kept, so the later change to 2.0 is never seen.
  EXPECT_FLOAT_EQ(GetDeviceScaleFactor(), 1.5f);  // read once for the process

  fake.set_key_state(kVkShift, static_cast<std::int16_t>(0x8000));
  fake.set_key_state(kVkLShift, static_cast<std::int16_t>(0x8000));
  fake.set_key_state(kVkCapital, 1);
  EXPECT_TRUE(IsKeyDown(kVkShift));
  // Shift plus Left Shift held and Caps Lock toggled combine into Shift, Caps Lock and Left.
  EXPECT_EQ(GetCefKeyboardModifiers(kVkShift, 0),
            engine::kEventFlagShiftDown | engine::kEventFlagCapsLockOn | engine::kEventFlagIsLeft);
}

// The handle is 0 while no TempWindowWin exists. Constructing one creates exactly one hidden
// engine window, and destroying it removes that window and resets the handle to 0.
TEST(TempWindowWin, OneHiddenWindowForTheProcess) {
  engine::FakeEngine fake;
  EXPECT_EQ(TempWindowWin::GetWindowHandle(), 0u);
  {
    TempWindowWin temp;
    EXPECT_NE(TempWindowWin::GetWindowHandle(), 0u);
    EXPECT_EQ(fake.hidden_windows().size(), 1u);
  }
  EXPECT_EQ(TempWindowWin::GetWindowHandle(), 0u);
  EXPECT_TRUE(fake.hidden_windows().empty());
}

}  // namespace
