/*
 * Encodes up to 1023 bytes as lower-case hex; a null pointer gives an empty string.
 */
#include "QZLauncherCEF/cefclient/browser/hex_encode.h"

#include <algorithm>

namespace client {

std::string HexEncodeBytes(std::size_t length, const std::uint8_t* bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  constexpr std::size_t kMaxBytes = 1023;
  const std::size_t count = bytes ? std::min(length, kMaxBytes) : 0;
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High nibble first: 0xA5 gives "a5".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace client
