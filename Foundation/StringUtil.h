// printf-style helpers, code-page conversions and small in-place text functions.
// Wide formats keep their Windows meaning (%s wide, %S narrow, %I64d 64-bit): see
// Platform/WideFormat.h. The "locale code page" is UTF-8 here. Thread-safe: no shared state.
#pragma once

#include <string>

namespace qz {

std::string formatStringA(const char* format, ...);
std::wstring formatStringW(const wchar_t* format, ...);
void formatStringTo(std::wstring& out, const wchar_t* format, ...);
// Formats into buffer[count]; the last character (index count - 1) is always 0. A count of 0
// writes nothing. Returns the length written, or -1 when the text was cut.
int formatBufferW(wchar_t* buffer, unsigned count, const wchar_t* format, ...);

std::wstring convertLocaleToUtf16(const char* text);
std::wstring convertLocaleToUtf16(const std::string& text);
// Converts text and terminator into buffer[count]; false (with buffer[count - 1] = 0 and a report)
// when it does not fit or text is null.
bool convertLocaleToUtf16(const char* text, wchar_t* buffer, unsigned count);

std::string convertUtf16ToLocale(const wchar_t* text);
std::string convertUtf16ToLocale(const std::wstring& text);
bool convertUtf16ToLocale(const wchar_t* text, char* buffer, unsigned count);

// Replace every occurrence in place; return the text's length.
size_t replaceChar(wchar_t* text, wchar_t from, wchar_t to);
size_t replaceChar(std::wstring& text, wchar_t from, wchar_t to);
size_t replaceChar(std::string& text, char from, char to);

// Replaces every occurrence of `from`, searching on after the inserted text. True when at least one
// occurrence was replaced. An empty `from` replaces nothing.
bool replaceAll(std::string& text, const char* from, const char* to);

// Lower-case ASCII letters in place (other characters, and UTF-8 sequences, are left as they are).
void toLowerW(wchar_t* text);
void toLowerA(std::string& text);

// The system's text for an error number (errno here); "Unknown Error" when it has none.
std::string getSystemErrorMessage(unsigned code);

}  // namespace qz
