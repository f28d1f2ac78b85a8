// The Foundation's 32-bit hash: Bob Jenkins' lookup3 `hashlittle` (2006), bit-exact with the
// published algorithm on a little-endian machine. Pack checksums computed elsewhere are compared
// with it, so the value must never change. Thread-safe: stateless.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// The seed of every hash the system stores.
constexpr std::uint32_t kHashInitialValue = 0x000C5EDE;

// lookup3 hashlittle over `length` bytes with the given initial value. Reads any alignment.
std::uint32_t hashLittle(const void* data, std::size_t length, std::uint32_t initialValue);

// hashLittle fed piece by piece, for data too large to hold at once. The total length must be known
// up front (lookup3 seeds its state with it); after exactly that many bytes, value() equals
// hashLittle over the whole. Thread rules: one owner.
class HashLittleStream {
 public:
  HashLittleStream(std::size_t totalLength, std::uint32_t initialValue);
  // Feeds the next bytes; more than totalLength bytes in all is a caller error (the surplus is
  // ignored).
  void update(const void* data, std::size_t length);
  // The hash of everything fed (meaningful once totalLength bytes were fed).
  std::uint32_t value() const;

 private:
  std::uint32_t _a, _b, _c;
  std::size_t _remaining;       // bytes still to come, the carried ones included
  unsigned char _carry[12];     // a block not yet known to be the last one
  std::size_t _carried = 0;
  bool _empty;
};

// hashLittle with kHashInitialValue. Zero bytes give 0xDEBA1DCD.
unsigned computeHash(const void* data, unsigned length);

// computeHash over the UTF-16 code units (little-endian, 2 bytes each) of a zero-terminated wide
// text without its terminator, so values match those of the original 16-bit wchar_t platform.
// A null text hashes like the empty text.
unsigned computeHashW(const wchar_t* text);

}  // namespace qz
