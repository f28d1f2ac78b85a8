/*
 * Implements the launcher's text helpers on top of splitText, with a fixed cap on how much input
 * each one reads.
 */
#include "QZLauncherCEF/cefclient/browser/launcher_text.h"

#include "QZLauncherCEF/cefclient/browser/window_init_util.h"

namespace client {

std::vector<std::string> splitByChar(const std::string& text, char separator) {
  return splitText(text, std::string(1, separator));
}

std::string HexEncodeBytes(std::size_t length, const unsigned char* bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (!bytes) return std::string();
  if (length > kMaxHexEncodedBytes) length = kMaxHexEncodedBytes;
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // High half of the byte first, so the byte 0xAB becomes "ab"; at the cap the output is 2046
    // characters.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string ResourceLanguageOfText(std::string_view text) {
  text = text.substr(0, kMaxResourceTextBytes);
  // The text ends at a zero byte, as the read buffer did.
  text = text.substr(0, text.find('\0'));
  const std::vector<std::string> lines = splitByChar(std::string(text), '\n');
  if (lines.size() < 2) return std::string();
  const std::string& line = lines[1];
  // A second line "RES=_JP" has 7 characters and splits into "RES=" and "JP", giving "JP".
  if (line.size() < 6) return "KR";
  const std::vector<std::string> pieces = splitByChar(line, '_');
  if (pieces.size() < 2 || pieces[1].size() < 2) return "KR";
  return pieces[1];
}

}  // namespace client
