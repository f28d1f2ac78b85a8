// The values the off-screen window's drag and drop speaks, in the original platform's terms so
// that the data objects keep its formats: clipboard format numbers, format descriptions and
// storage, drop effects, key-state flags and result codes. Plain values; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace client {

using ClipboardFormat = std::uint32_t;
inline constexpr ClipboardFormat kCfText = 1;         // narrow text
inline constexpr ClipboardFormat kCfUnicodeText = 13;  // UTF-16 text
inline constexpr ClipboardFormat kCfHdrop = 15;        // a list of files (DROPFILES)

inline constexpr std::uint32_t kDvAspectContent = 1;
inline constexpr std::uint32_t kTymedHGlobal = 1;

// Which data a data object offers, in which form.
struct FormatEtc {
  ClipboardFormat format = 0;
  std::uint32_t aspect = kDvAspectContent;
  int index = -1;
  std::uint32_t tymed = kTymedHGlobal;
  bool operator==(const FormatEtc&) const = default;
};

// The data itself: a block of bytes (the only storage used here).
struct StgMedium {
  std::uint32_t tymed = kTymedHGlobal;
  std::vector<unsigned char> hglobal;
};

// Drop effects.
enum DropEffect : std::uint32_t {
  kDropEffectNone = 0,
  kDropEffectCopy = 1,
  kDropEffectMove = 2,
  kDropEffectLink = 4,
};

// Key-state flags of drag events are the mouse flags (MK_*) of util_win.h.

using HResult = std::int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kEUnexpected = static_cast<HResult>(0x8000FFFFu);
inline constexpr HResult kDvEFormatEtc = static_cast<HResult>(0x80040064u);
inline constexpr HResult kDragDropSDrop = 0x00040100;
inline constexpr HResult kDragDropSCancel = 0x00040101;
inline constexpr HResult kDragDropSUseDefaultCursors = 0x00040102;

}  // namespace client
