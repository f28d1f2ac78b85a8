// qz::Formatting: wide message builder with "%#" placeholders.
//   std::wstring s = (qz::Formatting(L"%#: %#"), L"a", 5).toString();   // "a: 5"
// Arguments: wide or narrow text (narrow is converted from the locale code page, UTF-8 here),
// std::string / std::wstring, and any integer. Thread rules: see FormattingCore.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "Foundation/FormattingCore.h"

namespace qz {

class Formatting {
 public:
  explicit Formatting(const wchar_t* format) : _core(format) {}

  Formatting& operator,(const wchar_t* text);
  Formatting& operator,(const char* text);
  Formatting& operator,(const std::string& text);
  Formatting& operator,(const std::wstring& text);
  Formatting& operator,(std::int64_t value);
  Formatting& operator,(std::uint64_t value);
  template <std::integral T>
  Formatting& operator,(T value) {
    if constexpr (std::is_signed_v<T>) return *this, static_cast<std::int64_t>(value);
    else return *this, static_cast<std::uint64_t>(value);
  }

  std::wstring toString() const { return _core.build(); }
  std::int16_t count() const { return _core.count(); }

 private:
  detail::FormattingCore<wchar_t> _core;
};

}  // namespace qz
