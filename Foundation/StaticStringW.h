// qz::StaticStringW<N> and qz::StaticStringA<N> (StaticStringA.h): a text of at most N characters
// held inline (no heap), always terminated; both are qz::BasicStaticString over their character
// type. A null or overlong text raises a report; an overlong one is cut to N characters.
// Thread rules: a plain value; no shared state.
#pragma once

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

#include "Foundation/QZAssert.h"
#include "Foundation/StringFormatA.h"
#include "Foundation/StringUtil.h"

namespace qz {

namespace detail {
void reportStaticStringTooBig(const char* expression, const std::string& text, unsigned capacity);

inline size_t textLength(const char* text) { return std::strlen(text); }
inline size_t textLength(const wchar_t* text) { return std::wcslen(text); }
// The text for a report (narrow, the locale code page).
inline std::string reportText(const char* text) { return text ? std::string(text) : std::string("(null)"); }
inline std::string reportText(const wchar_t* text) { return text ? convertUtf16ToLocale(text) : std::string("(null)"); }
}  // namespace detail

template <typename Ch, unsigned N>
class BasicStaticString {
 public:
  static constexpr unsigned kCapacity = N;

  BasicStaticString() { _text[0] = 0; }
  explicit BasicStaticString(const Ch* text) { set(text); }

  void set(const Ch* text) {
    _text[0] = 0;
    if (!checkLength(text)) return;
    copy(text, std::min<size_t>(detail::textLength(text), N));
  }

  // Narrow text into a wide string, converted from the locale code page (UTF-8 here).
  void set(const char* text)
    requires std::is_same_v<Ch, wchar_t>
  {
    _text[0] = 0;
    if (!checkLength(text)) return;
    const std::wstring wide = convertLocaleToUtf16(text);
    copy(wide.data(), std::min<size_t>(wide.size(), N));
  }

  // Copies `length` characters (at most N) and terminates after them.
  void set(const Ch* text, unsigned length) {
    _text[0] = 0;
    if (!text) {
      reportAssertion(nullptr, "nullptr != pMessage", "비정상입니다!", __FILE__, __PRETTY_FUNCTION__, __LINE__);
      return;
    }
    if (length > N) {
      reportAssertion(nullptr, "pLength <= __TCapacity", "너무 큽니다!", __FILE__, __PRETTY_FUNCTION__, __LINE__, false);
      length = N;
    }
    copy(text, length);
  }

  const Ch* c_str() const { return _text; }
  size_t length() const { return detail::textLength(_text); }
  bool empty() const { return _text[0] == 0; }

 private:
  // Reports a null or overlong text; false for a null one, which leaves the string empty.
  template <typename From>
  static bool checkLength(const From* text) {
    if (text && detail::textLength(text) <= N) return true;
    constexpr const char* expression = std::is_same_v<From, wchar_t>
                                           ? "(NULL != pMessage) && (::wcslen(pMessage) <= (size_t)__TCapacity)"
                                           : "(NULL != pMessage) && (::strlen(pMessage) <= (size_t)__TCapacity)";
    detail::reportStaticStringTooBig(expression, detail::reportText(text), N);
    return text != nullptr;
  }

  void copy(const Ch* text, size_t n) {
    std::copy_n(text, n, _text);
    _text[n] = 0;
    _text[N] = 0;
  }

  Ch _text[N + 1];
};

template <unsigned N>
using StaticStringW = BasicStaticString<wchar_t, N>;

}  // namespace qz
