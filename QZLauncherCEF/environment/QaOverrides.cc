/*
 * Scans the text token by token into a map: each name is a run of non-blank characters, an
 * optional "= number" may follow, and scanning resumes wherever that match stopped.
 */
#include "QZLauncherCEF/environment/QaOverrides.h"

#include <climits>
#include <cwctype>

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

void skipBlanks(std::wstring_view text, size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
}

// A decimal number with an optional sign; clamped to the int range. False (pos unchanged) when
// there are no digits.
bool readNumber(std::wstring_view text, size_t& pos, int& value) {
  size_t i = pos;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return false;
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Accumulation stops once past INT_MAX + 1, so long inputs cannot overflow long long while
    // their digits are still consumed; "-2147483648" stays INT_MIN and "99999999999" clamps to
    // INT_MAX.
    if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (text[i] - L'0');
  }
  long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) signedValue = INT_MAX;
  if (signedValue < INT_MIN) signedValue = INT_MIN;
  value = static_cast<int>(signedValue);
  pos = i;
  return true;
}

}  // namespace

std::map<std::wstring, int> parseQaOverrides(std::wstring_view text) {
  std::map<std::wstring, int> overrides;
  size_t pos = 0;
  for (;;) {
    skipBlanks(text, pos);
    if (pos >= text.size()) break;
    // A name ends only at a blank, so "a=5" is the single name "a=5" with value 0; a name longer
    // than 127 characters is cut there, and its rest starts the next name.
    const size_t start = pos;
    while (pos < text.size() && !isBlank(text[pos]) && pos - start < kQaNameMaxChars) ++pos;
    std::wstring name(text.substr(start, pos - start));
    int value = 0;
    size_t probe = pos;
    skipBlanks(text, probe);
    if (probe < text.size() && text[probe] == L'=') {
      pos = probe + 1;
      skipBlanks(text, pos);
      // With no digits, pos stays after the blanks and value stays 0: "a = x b = 2" gives a=0, x=0
      // and b=2.
      readNumber(text, pos, value);
    }
    overrides.emplace(std::move(name), value);
  }
  return overrides;
}
