/*
 * Parses trimmed wide text into 32-bit integers, floats and booleans, and writes integers into
 * caller buffers. Each parse first copies the text into a 64-character stack buffer without
 * surrounding white space. It then runs the C library parser and accepts only when the whole
 * trimmed text was consumed and stayed in range. Failed integer and float casts set the optional
 * flag to false and raise a report naming the text and the target type. They still return the
 * parser's value, which may be clamped.
 */
#include "Foundation/QZCast.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "Foundation/QZAssert.h"
#include "Foundation/StringFormatA.h"
#include "Platform/TextCodec.h"

namespace qz {
namespace {

// Holds 63 characters plus the terminator; a text whose trimmed part is longer fails the cast.
constexpr size_t kTrimBuffer = 64;

// The same six characters that the C locale treats as space.
bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r'; }

// Copies the text without leading white space into buf (at most 63 characters), cuts trailing
// white space, and says whether it fitted.
bool trimInto(const wchar_t* text, wchar_t (&buf)[kTrimBuffer]) {
  while (*text && isBlank(*text)) ++text;
  size_t n = 0;
  while (text[n] && n < kTrimBuffer - 1) {
    buf[n] = text[n];
    ++n;
  }
  // Example: 70 digits give fitted false even though 63 of them were copied, so the cast fails
  // rather than parsing a cut number.
  const bool fitted = text[n] == 0;
  while (n > 0 && isBlank(buf[n - 1])) --n;
  buf[n] = 0;
  return fitted;
}

void reportCastFailure(const wchar_t* text, const char* target) {
  const std::string message =
      (FormattingA("QZCast 변환 실패(%# -> %#) 데이터 확인 필요"), platform::wideToUtf8(text), target).toString();
  reportAssertion(nullptr, "isCasted", message.c_str(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
}

struct Parsed {
  long long value = 0;
  bool ok = false;
};

// Base-10 signed parse with the int32 range checked explicitly.
Parsed parseInt32(const wchar_t* text) {
  wchar_t buf[kTrimBuffer];
  const bool fitted = trimInto(text, buf);
  wchar_t* end = nullptr;
  // Reset first because wcstoll sets errno only on failure.
  errno = 0;
  long long v = std::wcstoll(buf, &end, 10);
  bool range = errno == ERANGE;
  // Clamps to the 32-bit range: "3000000000" gives INT_MAX and a failed cast, even though long
  // long would hold it.
  if (v > INT_MAX) v = INT_MAX, range = true;
  if (v < INT_MIN) v = INT_MIN, range = true;
  Parsed p;
  p.value = v;
  // end != buf rejects an empty or non-numeric text; *end == 0 rejects trailing characters such as
  // "12a".
  p.ok = fitted && end != buf && *end == 0 && !range;
  return p;
}

void setFlag(bool* isCasted, bool value) {
  // A null pointer means the caller does not want the flag.
  if (isCasted) *isCasted = value;
}

template <typename Ch>
bool writeNumber(Ch* buffer, unsigned size, const char* format, auto value) {
  // Zeroed first, so after a success every character past the number is a terminator, and after a
  // failure the buffer is all zeros.
  if (buffer) std::memset(buffer, 0, size * sizeof(Ch));
  // Thirty-two characters hold any long long or unsigned long long in decimal, sign included.
  char text[32];
  const int n = std::snprintf(text, sizeof text, format, value);
  // The terminator must fit too: a text of exactly `size` characters would be left unterminated.
  if (!buffer || n < 0 || static_cast<unsigned>(n) >= size) {
    const std::string message = (FormattingA("QZCast 변환 실패(%# -> string) 데이터 확인 필요"), value).toString();
    reportAssertion(nullptr, "false", message.c_str(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
    return false;
  }
  // Widening each char is enough, since the text holds only digits and possibly a minus sign.
  for (int i = 0; i < n; ++i) buffer[i] = static_cast<Ch>(text[i]);
  return true;
}

}  // namespace

int castToInt32(const wchar_t* text, int defaultValue, bool* isCasted) {
  if (!text) {
    setFlag(isCasted, false);
    return defaultValue;
  }
  const Parsed p = parseInt32(text);
  setFlag(isCasted, p.ok);
  if (!p.ok) reportCastFailure(text, "Int32");
  return static_cast<int>(p.value);
}

unsigned castToUInt32(const wchar_t* text, unsigned defaultValue, bool* isCasted) {
  if (!text) {
    setFlag(isCasted, false);
    return defaultValue;
  }
  wchar_t buf[kTrimBuffer];
  const bool fitted = trimInto(text, buf);
  // Like a 32-bit strtoul: an optional sign, then the magnitude; "-1" wraps to 4294967295.
  const wchar_t* digits = buf;
  bool negative = false;
  // The sign is taken here and wcstoull sees only the digits, so the magnitude is checked against
  // UINT_MAX before any negation; "-4294967296" fails with UINT_MAX.
  if (*digits == L'+' || *digits == L'-') negative = *digits++ == L'-';
  wchar_t* end = nullptr;
  bool ok = fitted;
  unsigned result = 0;
  // A digit must follow at once: "", "-", "+-1" and "- 1" all fail with 0.
  if (*digits >= L'0' && *digits <= L'9') {
    errno = 0;
    const unsigned long long magnitude = std::wcstoull(digits, &end, 10);
    if (errno == ERANGE || magnitude > UINT_MAX) {
      result = UINT_MAX;
      ok = false;
    } else {
      result = negative ? static_cast<unsigned>(0u - static_cast<unsigned>(magnitude)) : static_cast<unsigned>(magnitude);
    }
    // end was set by wcstoull on both branches, so trailing text fails even after an overflow.
    ok = ok && *end == 0;
  } else {
    ok = false;
  }
  setFlag(isCasted, ok);
  if (!ok) reportCastFailure(text, "UInt32");
  return result;
}

float castToFloat(const wchar_t* text, float defaultValue, bool* isCasted) {
  if (!text) {
    setFlag(isCasted, false);
    return defaultValue;
  }
  // A C locale is made once, so '.' is the decimal point whatever the process locale is.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  wchar_t buf[kTrimBuffer];
  const bool fitted = trimInto(text, buf);
  wchar_t* end = nullptr;
  errno = 0;
  const float v = wcstof_l(buf, &end, cLocale);
  // Only overflow to infinity counts as out of range: "1e50" fails, while an underflow such as
  // "1e-50" is accepted with its tiny or zero value.
  const bool range = errno == ERANGE && std::isinf(v);
  const bool ok = fitted && end != buf && *end == 0 && !range;
  setFlag(isCasted, ok);
  if (!ok) reportCastFailure(text, "float");
  return v;
}

bool castToBool(const wchar_t* text, bool defaultValue, bool* isCasted) {
  if (!text) {
    setFlag(isCasted, false);
    return defaultValue;
  }
  const Parsed p = parseInt32(text);
  setFlag(isCasted, p.ok);
  // No report here: "abc" gives false with the flag false, not defaultValue, and "3000000000"
  // clamps to INT_MAX and gives true.
  return p.value != 0;
}

bool castToString(char* buffer, unsigned size, long long value) { return writeNumber(buffer, size, "%lld", value); }
bool castToString(char* buffer, unsigned size, unsigned long long value) { return writeNumber(buffer, size, "%llu", value); }
bool castToString(wchar_t* buffer, unsigned size, long long value) { return writeNumber(buffer, size, "%lld", value); }
bool castToString(wchar_t* buffer, unsigned size, unsigned long long value) { return writeNumber(buffer, size, "%llu", value); }

}  // namespace qz
