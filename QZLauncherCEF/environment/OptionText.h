// Text helpers of the option files and the option document: the "key = value" pair reader the
// option files use, number reading that never overflows, the check for texts written into files the
// game reads, JSON string escaping, and the small-layout rule of the launcher window.
// Thread-safe: pure functions and a reader over its own copy of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reads "key = value" pairs the way the option files are read: the key is the next run of
// non-blank characters, then blanks, an optional "=", blanks; the value is the next run of
// non-blank characters. A run longer than 255 characters is cut there and its rest is read as the
// next run. Reading ends when a key or a value meets the end of the text (that pair is dropped).
class OptionPairReader {
 public:
  explicit OptionPairReader(std::string text) : _text(std::move(text)) {}
  bool next(std::string& key, std::string& value);

  static constexpr std::size_t kMaxRun = 255;

 private:
  bool readRun(std::string& out);
  void skipBlanks();
  std::string _text;
  std::size_t _pos = 0;
};

// The leading decimal number of a value from a file: blanks, an optional sign, digits; 0 when there
// are no digits; values beyond the int range are held at INT_MIN or INT_MAX.
int parseLeadingInt(std::string_view text);

// A decimal integer from the page: leading blanks and a sign allowed, reading stops at the first
// non-digit. Nothing when there is no digit or the value is outside the int range.
std::optional<int> parseDecimalInt(std::string_view text);

// Whether text can be written as an option value and read back unchanged: 1 to 255 bytes, no
// blanks, line breaks or other control characters.
bool isSafeOptionValue(std::string_view text);

// Appends text as the inside of a JSON string: quote, backslash and control characters escaped,
// U+2028 and U+2029 escaped (they end a line in script), lone surrogates replaced by U+FFFD.
void appendJsonEscaped(std::wstring& out, std::wstring_view text);

// The launcher window's small layout: the screen measured in 96-dpi units (pixels * 96 / dpi,
// whole part) is at most 1400 wide or at most 800 high. An unknown screen (0 pixels) is not small;
// a dpi of 0 or less counts as 96.
bool isSmallScreen(int widthPixels, int heightPixels, int dpiX);
