/*
 * Converts between UTF-8, wide text and UTF-16 by hand, one code point at a time: decodeOne and
 * wideCodePoint read one and advance a position, appendUtf8 writes one. Every malformed input (an
 * overlong or cut sequence, a surrogate, a value past U+10FFFF) becomes U+FFFD instead of an
 * error. isValidUtf8 reuses decodeOne and tells such replacements from a genuine U+FFFD.
 */
#include "Platform/TextCodec.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at text[pos]; advances pos past it (or past one byte when invalid).
char32_t decodeOne(std::string_view text, size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // The lead byte fixes the number of continuation bytes and the smallest value that length may
  // hold, so overlong forms are caught: "\xC0\x80" decodes to 0, below 0x80, and gives one U+FFFD
  // for both bytes.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte, or a lead of 0xF8 and above, where a sequence should start is replaced
    // alone.
    ++pos;
    return kReplacement;
  }
  size_t next = pos + 1;
  for (int i = 0; i < extra; ++i, ++next) {
    if (next >= text.size()) {
      // A sequence cut by the end of the text consumes the rest.
      pos = next;
      return kReplacement;
    }
    const auto cont = static_cast<unsigned char>(text[next]);
    if ((cont & 0xC0) != 0x80) {
      pos = next;  // the offending byte starts the next sequence
      return kReplacement;
    }
    value = (value << 6) | (cont & 0x3F);
  }
  pos = next;
  // Leads 0xF5 to 0xF7 pass the pattern test but decode past U+10FFFF and are caught here.
  if (value < minimum || value > 0x10FFFF || isSurrogate(value)) return kReplacement;
  return value;
}

void appendUtf8(std::string& out, char32_t c) {
  // Surrogates and out-of-range values are written as the three bytes of U+FFFD.
  if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads one code point from wide text, joining a UTF-16 surrogate pair kept in two wchar_t.
char32_t wideCodePoint(std::wstring_view text, size_t& pos) {
  // Going through uint32_t, a negative signed wchar_t becomes a large value and is replaced below.
  auto c = static_cast<char32_t>(static_cast<std::uint32_t>(text[pos++]));
  if (c >= 0xD800 && c <= 0xDBFF && pos < text.size()) {
    auto low = static_cast<char32_t>(static_cast<std::uint32_t>(text[pos]));
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++pos;
      // For example 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  if (isSurrogate(c) || c > 0x10FFFF) return kReplacement;
  return c;
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
  std::wstring out;
  // Each decoded code point consumes at least one byte, so the result is never longer than the
  // input.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<wchar_t>(decodeOne(text, pos)));
  return out;
}

std::string wideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) appendUtf8(out, wideCodePoint(text, pos));
  return out;
}

std::u16string wideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = wideCodePoint(text, pos);
    if (c >= 0x10000) {
      c -= 0x10000;
      // Splits back into a pair: 0x1F600 - 0x10000 = 0xF600 gives 0xD83D and 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::wstring utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (isSurrogate(c)) {
      c = kReplacement;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = decodeOne(text, pos);
    // decodeOne yields U+FFFD both for malformed input and for a well-formed U+FFFD; only the
    // latter consumes exactly its three bytes.
    if (c == kReplacement && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

}  // namespace platform
