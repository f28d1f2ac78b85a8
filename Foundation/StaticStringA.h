// qz::StaticStringA<N>: the narrow twin of qz::StaticStringW (see StaticStringW.h).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "Foundation/StaticStringW.h"

namespace qz {

template <unsigned N>
class StaticStringA {
 public:
  static constexpr unsigned kCapacity = N;

  StaticStringA() { _text[0] = 0; }
  explicit StaticStringA(const char* text) { set(text); }

  void set(const char* text) {
    _text[0] = 0;
    if (!text || std::strlen(text) > N) {
      detail::reportStaticStringTooBig("(NULL != pMessage) && (::strlen(pMessage) <= (size_t)__TCapacity)",
                                       text ? std::string(text) : std::string("(null)"), N);
      if (!text) return;
    }
    const size_t n = std::min<size_t>(std::strlen(text), N);
    std::memcpy(_text, text, n);
    _text[n] = 0;
    _text[N] = 0;
  }

  const char* c_str() const { return _text; }
  size_t length() const { return std::strlen(_text); }
  bool empty() const { return _text[0] == 0; }

 private:
  char _text[N + 1];
};

}  // namespace qz
