/*
 * Implements the option-text helpers. A reader walks its own copy of the text with a cursor and
 * hands out blank-separated runs. Both integer parsers share one digit scanner that caps the
 * magnitude; parseLeadingInt clamps to the int range and reads no digits as 0, while
 * parseDecimalInt returns nothing in both cases. The rest are a byte check for writable option
 * values, JSON escaping of wide text, and the small-screen test.
 */
#include "QZLauncherCEF/environment/OptionText.h"

#include <cctype>
#include <climits>
#include <cstdint>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Blanks, a sign and digits from text; digits counts the digits read. The magnitude is held at
// just above INT_MAX so that it never overflows.
std::int64_t readSignedDigits(std::string_view text, std::size_t& digits) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    // Past INT_MAX+1 the magnitude stops growing while digits are still counted, so "99999999999"
    // reads as a value just above INT_MAX without overflow. INT_MAX+1 stays reachable, so
    // "-2147483648" yields exactly INT_MIN.
    if (magnitude <= static_cast<std::int64_t>(INT_MAX) + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace

void OptionPairReader::skipBlanks() {
  while (_pos < _text.size() && isBlank(_text[_pos])) ++_pos;
}

bool OptionPairReader::readRun(std::string& out) {
  skipBlanks();
  out.clear();
  // This false at the end of the text is what makes next drop a pair whose key or value is
  // missing.
  if (_pos >= _text.size()) return false;
  while (_pos < _text.size() && !isBlank(_text[_pos]) && out.size() < kMaxRun) out.push_back(_text[_pos++]);
  return true;
}

bool OptionPairReader::next(std::string& key, std::string& value) {
  if (!readRun(key)) return false;
  skipBlanks();
  // With "x = 1" the key is "x" and the value is "1". A '=' written directly after the key stays
  // part of the key run, because readRun stops only at blanks.
  if (_pos < _text.size() && _text[_pos] == '=') ++_pos;
  return readRun(value);
}

int parseLeadingInt(std::string_view text) {
  std::size_t digits = 0;
  const std::int64_t value = readSignedDigits(text, digits);
  // A lone sign such as "-" has no digits and reads as 0.
  if (digits == 0) return 0;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::optional<int> parseDecimalInt(std::string_view text) {
  std::size_t digits = 0;
  const std::int64_t value = readSignedDigits(text, digits);
  if (digits == 0 || value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

bool isSafeOptionValue(std::string_view text) {
  if (text.empty() || text.size() > OptionPairReader::kMaxRun) return false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The blank is 0x20, just past the control range, so it needs its own test. Bytes 0x80 and up
    // pass, which lets UTF-8 text through.
    if (byte < 0x20 || byte == 0x7F || byte == ' ') return false;
  }
  return true;
}

void appendJsonEscaped(std::wstring& out, std::wstring_view text) {
  static const wchar_t* kHex = L"0123456789abcdef";
  for (wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    switch (c) {
      case L'"': out += L"\\\""; continue;
      case L'\\': out += L"\\\\"; continue;
      case L'\n': out += L"\\n"; continue;
      case L'\r': out += L"\\r"; continue;
      case L'\t': out += L"\\t"; continue;
      default: break;
    }
    if (code < 0x20 || code == 0x2028 || code == 0x2029) {
      out += L"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      out.push_back(static_cast<wchar_t>(0xFFFD));
    } else {
      out.push_back(c);
    }
  }
}

bool isSmallScreen(int widthPixels, int heightPixels, int dpiX) {
  if (widthPixels <= 0 || heightPixels <= 0) return false;
  const std::int64_t dpi = dpiX > 0 ? dpiX : 96;
  // The 64-bit product keeps pixels*96 from overflowing. 1920x1080 at 144 dpi gives 1280x720,
  // which is small; 2560x1440 at 144 dpi gives 1706x960, which is not.
  const std::int64_t width = static_cast<std::int64_t>(widthPixels) * 96 / dpi;
  const std::int64_t height = static_cast<std::int64_t>(heightPixels) * 96 / dpi;
  return width <= 1400 || height <= 800;
}
