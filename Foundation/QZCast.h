// Text-to-number casts over wide text (base 10, surrounding white space allowed) and number-to-text.
// A failed cast returns the parser's value (0 when nothing was read) with *isCasted = false and
// raises a report; a null text returns `defaultValue`. Numbers are range-checked against 32 bits
// (so "3000000000" fails with INT_MAX), whatever the size of `long`. Thread-safe: stateless.
#pragma once

namespace qz {

int castToInt32(const wchar_t* text, int defaultValue, bool* isCasted = nullptr);
unsigned castToUInt32(const wchar_t* text, unsigned defaultValue, bool* isCasted = nullptr);
float castToFloat(const wchar_t* text, float defaultValue, bool* isCasted = nullptr);
// Parses like castToInt32 and answers whether the number is non-zero; never reports.
bool castToBool(const wchar_t* text, bool defaultValue, bool* isCasted = nullptr);

// Zero the whole buffer, then write the number ("%lld" / "%llu"). False (with a report) when the
// buffer is null or the text and its terminator do not fit in `size` characters.
bool castToString(char* buffer, unsigned size, long long value);
bool castToString(char* buffer, unsigned size, unsigned long long value);
bool castToString(wchar_t* buffer, unsigned size, long long value);
bool castToString(wchar_t* buffer, unsigned size, unsigned long long value);

}  // namespace qz
