// qz::Formatting: wide message builder with "%#" placeholders, and qz::FormattingA, its narrow form
// (StringFormatA.h); both are qz::BasicFormatting over their character type.
//   std::wstring s = (qz::Formatting(L"%#: %#"), L"a", 5).toString();   // "a: 5"
// Arguments: wide or narrow text (text of the other width is converted through the locale code
// page, UTF-8 here), std::string / std::wstring, and any integer. Thread rules: see
// FormattingCore.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "Foundation/FormattingCore.h"

namespace qz {

template <typename Ch>
class BasicFormatting {
 public:
  explicit BasicFormatting(const Ch* format) : _core(format) {}

  BasicFormatting& operator,(const wchar_t* text);
  BasicFormatting& operator,(const char* text);
  BasicFormatting& operator,(const std::string& text);
  BasicFormatting& operator,(const std::wstring& text);
  BasicFormatting& operator,(std::int64_t value);
  BasicFormatting& operator,(std::uint64_t value);
  template <std::integral T>
  BasicFormatting& operator,(T value) {
    if constexpr (std::is_signed_v<T>) return *this, static_cast<std::int64_t>(value);
    else return *this, static_cast<std::uint64_t>(value);
  }

  std::basic_string<Ch> toString() const { return _core.build(); }
  std::int16_t count() const { return _core.count(); }

 private:
  detail::FormattingCore<Ch> _core;
};

extern template class BasicFormatting<wchar_t>;
extern template class BasicFormatting<char>;

using Formatting = BasicFormatting<wchar_t>;

}  // namespace qz
