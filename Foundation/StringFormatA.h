// qz::FormattingA: the narrow twin of qz::Formatting (see StringFormat.h).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "Foundation/FormattingCore.h"

namespace qz {

class FormattingA {
 public:
  explicit FormattingA(const char* format) : _core(format) {}

  FormattingA& operator,(const char* text);
  FormattingA& operator,(const wchar_t* text);
  FormattingA& operator,(const std::string& text);
  FormattingA& operator,(const std::wstring& text);
  FormattingA& operator,(std::int64_t value);
  FormattingA& operator,(std::uint64_t value);
  template <std::integral T>
  FormattingA& operator,(T value) {
    if constexpr (std::is_signed_v<T>) return *this, static_cast<std::int64_t>(value);
    else return *this, static_cast<std::uint64_t>(value);
  }

  std::string toString() const { return _core.build(); }
  std::int16_t count() const { return _core.count(); }

 private:
  detail::FormattingCore<char> _core;
};

}  // namespace qz
