// qz::StaticStringW<N>: a wide text of at most N characters held inline (no heap), always
// terminated. A null or overlong text raises a report; an overlong one is cut to N characters.
// Thread rules: a plain value; no shared state.
#pragma once

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "Foundation/QZAssert.h"
#include "Foundation/StringFormatA.h"
#include "Foundation/StringUtil.h"

namespace qz {

namespace detail {
void reportStaticStringTooBig(const char* expression, const std::string& text, unsigned capacity);
}

template <unsigned N>
class StaticStringW {
 public:
  static constexpr unsigned kCapacity = N;

  StaticStringW() { _text[0] = 0; }
  explicit StaticStringW(const wchar_t* text) { set(text); }

  void set(const wchar_t* text) {
    _text[0] = 0;
    if (!text || std::wcslen(text) > N) {
      detail::reportStaticStringTooBig("(NULL != pMessage) && (::wcslen(pMessage) <= (size_t)__TCapacity)",
                                       text ? convertUtf16ToLocale(text) : std::string("(null)"), N);
      if (!text) return;
    }
    const size_t n = std::min<size_t>(std::wcslen(text), N);
    std::wmemcpy(_text, text, n);
    _text[n] = 0;
    _text[N] = 0;
  }

  // Narrow text converted from the locale code page (UTF-8 here).
  void set(const char* text) {
    _text[0] = 0;
    if (!text || std::strlen(text) > N) {
      detail::reportStaticStringTooBig("(NULL != pMessage) && (::strlen(pMessage) <= (size_t)__TCapacity)",
                                       text ? std::string(text) : std::string("(null)"), N);
      if (!text) return;
    }
    const std::wstring wide = convertLocaleToUtf16(text);
    const size_t n = std::min<size_t>(wide.size(), N);
    std::wmemcpy(_text, wide.data(), n);
    _text[n] = 0;
    _text[N] = 0;
  }

  // Copies `length` characters (at most N) and terminates after them.
  void set(const wchar_t* text, unsigned length) {
    _text[0] = 0;
    if (!text) {
      reportAssertion(nullptr, "nullptr != pMessage", "비정상입니다!", __FILE__, __PRETTY_FUNCTION__, __LINE__);
      return;
    }
    if (length > N) {
      reportAssertion(nullptr, "pLength <= __TCapacity", "너무 큽니다!", __FILE__, __PRETTY_FUNCTION__, __LINE__, false);
      length = N;
    }
    std::wmemcpy(_text, text, length);
    _text[length] = 0;
  }

  const wchar_t* c_str() const { return _text; }
  size_t length() const { return std::wcslen(_text); }
  bool empty() const { return _text[0] == 0; }

 private:
  wchar_t _text[N + 1];
};

}  // namespace qz
