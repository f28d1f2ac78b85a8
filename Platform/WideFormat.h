// printf-style formatting with the Windows meaning of the conversions, for wide and narrow formats.
//
// Wide formats:   %s %ls %ws = wide text, %S %hs = narrow (UTF-8) text, %c %lc = wide character,
//                 %C %hc = narrow character.
// Narrow formats: %s %hs = narrow text, %S %ls %ws = wide text, %c %hc = narrow character,
//                 %C %lc %wc = wide character.
// Both:           %I64d/%I64u/%I64x = 64-bit, %I32d = 32-bit, %I = size_t, the C length modifiers
//                 (hh h l ll z j t L), flags, width and precision (also '*'), %p, %%.
//                 %n is never honoured (its argument is consumed, nothing is written).
// Numbers are formatted in the "C" locale whatever the process locale is. Narrow output is UTF-8.
// A null text argument prints "(null)". Thread-safe: no shared state.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

std::wstring vformatWide(const wchar_t* format, va_list args);
std::string vformatNarrow(const char* format, va_list args);

std::wstring formatWide(const wchar_t* format, ...);
std::string formatNarrow(const char* format, ...);

// Formats into buffer[count]. Always stores a terminator when count > 0 (the text is cut to
// count - 1 characters); never writes when count is 0 or buffer is null.
// Returns the length written, or -1 when the text was cut (or nothing could be written).
int vformatWideBuffer(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int vformatNarrowBuffer(char* buffer, size_t count, const char* format, va_list args);
int formatWideBuffer(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int formatNarrowBuffer(char* buffer, size_t count, const char* format, ...);

}  // namespace platform
