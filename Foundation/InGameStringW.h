// qz::InGameStringW: a wide text interned in one process-wide container and held as a 32-bit index
// (0 is the empty text). Equal texts share one index for the whole run; texts whose hashes collide
// get their own indices. The container and the memory of its texts are made by the first set() and
// never freed, so indices and c_str() pointers stay valid until the process ends, also during
// static destruction.
//
// Thread-safe: interning and c_str() are serialised by the container's lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

class InGameStringW {
 public:
  InGameStringW() = default;
  // Interns `data`; a null text raises an assertion report and gives the empty text.
  explicit InGameStringW(const wchar_t* data) { set(data); }

  void set(const wchar_t* data);
  // The interned characters. Before any text was interned, or with an index the container does not
  // hold, an assertion report is raised and the empty text is returned.
  const wchar_t* c_str() const;
  std::uint32_t index() const { return _index; }

  bool operator==(const InGameStringW& other) const { return _index == other._index; }

  // Diagnostics: how many interned texts met an earlier text with the same hash.
  static std::size_t collisionCount();

 private:
  std::uint32_t _index = 0;
};

}  // namespace qz
