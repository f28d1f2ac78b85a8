// qz::Array: a fixed-size array whose element access is checked. An index at or above the size
// raises an assertion report and yields an empty element instead of touching foreign memory.
// Thread rules: those of the elements; a bad index on a non-const array hands out a shared spare
// element, so it is meant for single-threaded use or const access.
#pragma once

#include <cstddef>

#include "Foundation/QZAssert.h"

namespace qz {

template <typename T, std::size_t N>
class Array {
 public:
  static constexpr std::size_t size() { return N; }

  T& operator[](std::size_t pos) {
    if (pos < N) return _items[pos];
    reportOutOfRange();
    _spare = T{};
    return _spare;
  }
  const T& operator[](std::size_t pos) const {
    if (pos < N) return _items[pos];
    reportOutOfRange();
    static const T empty{};
    return empty;
  }

  T* begin() { return _items; }
  T* end() { return _items + N; }
  const T* begin() const { return _items; }
  const T* end() const { return _items + N; }

 private:
  static void reportOutOfRange() {
    reportAssertion("각개발자", "_Pos < _Size", "Array subscript out of range!!!", __FILE__, __PRETTY_FUNCTION__,
                    __LINE__, true);
  }

  T _items[N]{};
  T _spare{};
};

}  // namespace qz
