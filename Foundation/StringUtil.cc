/*
 * Implements the string helpers declared in StringUtil.h on top of the platform's codec and
 * wide-format functions. The variadic formatters start a va_list, hand it to the platform's
 * vformat functions and end it. The buffer conversions share copyConverted, which copies only when
 * the whole result and its terminator fit, and otherwise zeroes the last slot and raises an
 * assertion report with ERANGE. The pointer conversions log a null input and return an empty
 * string.
 */
#include "Foundation/StringUtil.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "Foundation/Common.h"
#include "Foundation/QZAssert.h"
#include "Foundation/StringFormat.h"
#include "Foundation/StringFormatA.h"
#include "Platform/TextCodec.h"
#include "Platform/WideFormat.h"

namespace qz {
namespace {

// Logs a missing input with its source location formatted as "file(line):". The pointer overloads
// of the conversions call it before returning empty.
void logNullInput(const char* file, int line) {
  const std::wstring location = (Formatting(L"%#(%#):"), file, line).toString();
  QZ_LOGXXXXX_SVC_FUNC("UNKNOWN", true, 0, eServiceLog_None, eLogMessage, 0, L"inputText == nullptr 확인 필요.",
                       location.c_str());
}

template <typename Ch, typename Converted>
bool copyConverted(const Converted& converted, Ch* buffer, unsigned count, const char* messageFormat) {
  // count is in characters of Ch, so a converted text of 5 needs count >= 6, and count 5 fails.
  // The memcpy copies c_str's terminator as well.
  if (converted.size() + 1 <= count) {
    std::memcpy(buffer, converted.c_str(), (converted.size() + 1) * sizeof(Ch));
    return true;
  }
  // Only the last slot is set to 0; earlier characters of the buffer are left as they were.
  if (buffer && count > 0) buffer[count - 1] = 0;
  // The report text is messageFormat filled with the error number and the system's text for
  // ERANGE.
  const std::string message = (FormattingA(messageFormat), ERANGE, getSystemErrorMessage(ERANGE)).toString();
  reportAssertion(nullptr, "false", message.c_str(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
  return false;
}

}  // namespace

std::string formatStringA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = platform::vformatNarrow(format, args);
  va_end(args);
  return s;
}

std::wstring formatStringW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s = platform::vformatWide(format, args);
  va_end(args);
  return s;
}

void formatStringTo(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  out = platform::vformatWide(format, args);
  va_end(args);
}

int formatBufferW(wchar_t* buffer, unsigned count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = platform::vformatWideBuffer(buffer, count, format, args);
  va_end(args);
  // The last slot is set to 0 whatever vformatWideBuffer did, so a cut result is still terminated.
  if (buffer && count > 0) buffer[count - 1] = 0;
  return n;
}

std::wstring convertLocaleToUtf16(const char* text) {
  if (!text) {
    logNullInput(__FILE__, __LINE__);
    return {};
  }
  return platform::utf8ToWide(text);
}

std::wstring convertLocaleToUtf16(const std::string& text) { return platform::utf8ToWide(text); }

bool convertLocaleToUtf16(const char* text, wchar_t* buffer, unsigned count) {
  if (!text || !buffer) {
    // With a null buffer nothing is written. A null text with a buffer still zeroes the last slot
    // before EINVAL is reported.
    if (buffer && count > 0) buffer[count - 1] = 0;
    const std::string message = (FormattingA("convertLocaleToUtf16 error[%#] : %#"), EINVAL, getSystemErrorMessage(EINVAL)).toString();
    reportAssertion(nullptr, "false", message.c_str(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
    return false;
  }
  return copyConverted(platform::utf8ToWide(text), buffer, count, "convertLocaleToUtf16 error[%#] : %#");
}

std::string convertUtf16ToLocale(const wchar_t* text) {
  if (!text) {
    logNullInput(__FILE__, __LINE__);
    return {};
  }
  return platform::wideToUtf8(text);
}

std::string convertUtf16ToLocale(const std::wstring& text) { return platform::wideToUtf8(text); }

bool convertUtf16ToLocale(const wchar_t* text, char* buffer, unsigned count) {
  if (!text || !buffer) {
    if (buffer && count > 0) buffer[count - 1] = 0;
    const std::string message = (FormattingA("convertUtf16ToLocale error[%#] : %#"), EINVAL, getSystemErrorMessage(EINVAL)).toString();
    reportAssertion(nullptr, "false", message.c_str(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
    return false;
  }
  return copyConverted(platform::wideToUtf8(text), buffer, count, "convertUtf16ToLocale error[%#] : %#");
}

// The returned length is counted while scanning up to the terminator. A null text gives 0.
size_t replaceChar(wchar_t* text, wchar_t from, wchar_t to) {
  if (!text) return 0;
  size_t n = 0;
  for (; text[n]; ++n)
    if (text[n] == from) text[n] = to;
  return n;
}

size_t replaceChar(std::wstring& text, wchar_t from, wchar_t to) {
  for (auto& c : text)
    if (c == from) c = to;
  return text.size();
}

size_t replaceChar(std::string& text, char from, char to) {
  for (auto& c : text)
    if (c == from) c = to;
  return text.size();
}

bool replaceAll(std::string& text, const char* from, const char* to) {
  if (!from || !*from) return false;
  const std::string needle(from);
  // A null `to` deletes each occurrence.
  const std::string replacement(to ? to : "");
  bool replaced = false;
  size_t pos = 0;
  // Searching resumes after the inserted text, so a replacement that contains the needle is not
  // replaced again: "a" to "aa" on "aa" gives "aaaa" and stops.
  while ((pos = text.find(needle, pos)) != std::string::npos) {
    text.replace(pos, needle.size(), replacement);
    pos += replacement.size();
    replaced = true;
  }
  return replaced;
}

void toLowerW(wchar_t* text) {
  if (!text) return;
  for (; *text; ++text)
    if (*text >= L'A' && *text <= L'Z') *text = static_cast<wchar_t>(*text - L'A' + L'a');
}

void toLowerA(std::string& text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The GNU strerror_r returns a pointer that may be a static string rather than buffer, so its
// result is used and not buffer.
std::string getSystemErrorMessage(unsigned code) {
  char buffer[256] = {};
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);  // GNU form
  // glibc answers "Unknown error N" for numbers it has no text for. That prefix, an empty text or
  // null all become "Unknown Error".
  if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0) return "Unknown Error";
  return text;
}

}  // namespace qz
