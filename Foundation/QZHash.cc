/*
 * Hashes a byte range to 32 bits: 12-byte little-endian blocks are added into three state words
 * and scrambled, and the last 1 to 12 bytes are added and given a final scramble. HashLittleStream
 * keeps the state words plus an unmixed 12-byte carry between update calls, so pieces fed in order
 * reach the value hashLittle gives for the whole. computeHash and computeHashW fix the seed, and
 * computeHashW first turns wide text into little-endian UTF-16 bytes.
 */
#include "Foundation/QZHash.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/TextCodec.h"

namespace qz {
namespace {

// Every call in this file passes k from 4 to 25, so neither shift reaches 32.
inline std::uint32_t rot(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// The step order and rotation amounts fix every stored value, so changing either of them changes
// all hashes.
inline void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= c; a ^= rot(c, 4);  c += b;
  b -= a; b ^= rot(a, 6);  a += c;
  c -= b; c ^= rot(b, 8);  b += a;
  a -= c; a ^= rot(c, 16); c += b;
  b -= a; b ^= rot(a, 19); a += c;
  c -= b; c ^= rot(b, 4);  b += a;
}

inline void finalMix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  c ^= b; c -= rot(b, 14);
  a ^= c; a -= rot(c, 11);
  b ^= a; b -= rot(a, 25);
  c ^= b; c -= rot(b, 16);
  a ^= c; a -= rot(c, 4);
  b ^= a; b -= rot(a, 14);
  c ^= b; c -= rot(b, 24);
}

// Little-endian 32-bit word from any address; the compiler turns this into one load on x86.
inline std::uint32_t load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Adds the last 1 to 12 bytes (each to its little-endian place in a, b or c; only the bytes that
// exist are read) and runs the final mix.
std::uint32_t finishTail(std::uint32_t a, std::uint32_t b, std::uint32_t c, const unsigned char* k, std::size_t length) {
  switch (length) {
    case 12: c += static_cast<std::uint32_t>(k[11]) << 24; [[fallthrough]];
    case 11: c += static_cast<std::uint32_t>(k[10]) << 16; [[fallthrough]];
    case 10: c += static_cast<std::uint32_t>(k[9]) << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += static_cast<std::uint32_t>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<std::uint32_t>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<std::uint32_t>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<std::uint32_t>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<std::uint32_t>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<std::uint32_t>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
  }
  finalMix(a, b, c);
  return c;
}

}  // namespace

std::uint32_t hashLittle(const void* data, std::size_t length, std::uint32_t initialValue) {
  std::uint32_t a, b, c;
  a = b = c = 0xDEADBEEFu + static_cast<std::uint32_t>(length) + initialValue;
  // Zero bytes skip all mixing, so the result is just the seed sum.
  if (length == 0) return c;
  const unsigned char* k = static_cast<const unsigned char*>(data);

  // The test is strictly greater, so the last block always goes to finishTail, even a full one: 25
  // bytes mix two blocks and leave 1, and 24 bytes mix one and leave 12.
  while (length > 12) {
    a += load32(k);
    b += load32(k + 4);
    c += load32(k + 8);
    mix(a, b, c);
    length -= 12;
    k += 12;
  }
  return finishTail(a, b, c, k, length);
}

unsigned computeHash(const void* data, unsigned length) {
  return hashLittle(data, length, kHashInitialValue);
}

HashLittleStream::HashLittleStream(std::size_t totalLength, std::uint32_t initialValue)
    : _remaining(totalLength), _empty(totalLength == 0) {
  _a = _b = _c = 0xDEADBEEFu + static_cast<std::uint32_t>(totalLength) + initialValue;
}

void HashLittleStream::update(const void* data, std::size_t length) {
  const unsigned char* k = static_cast<const unsigned char*>(data);
  length = std::min(length, _remaining - _carried);
  // Fill the carried block first; it is mixed only once more bytes are known to follow it.
  while (length > 0) {
    // A full carry is mixed only if bytes beyond it are still due; with exactly 12 remaining it is
    // the final block and waits for finishTail.
    if (_carried == 12 && _remaining > 12) {
      _a += load32(_carry);
      _b += load32(_carry + 4);
      _c += load32(_carry + 8);
      mix(_a, _b, _c);
      _remaining -= 12;
      _carried = 0;
    }
    if (_carried == 0) {
      // Whole blocks straight from the input while more than 12 bytes remain after them.
      while (length >= 12 && _remaining > 12) {
        _a += load32(k);
        _b += load32(k + 4);
        _c += load32(k + 8);
        mix(_a, _b, _c);
        _remaining -= 12;
        k += 12;
        length -= 12;
      }
      if (length == 0) break;
    }
    // Example: totalLength 24 fed as 10 then 14 bytes. The second call tops the carry up with 2
    // and mixes it, leaving 12 remaining. The last 12 cannot be mixed directly, so they are
    // carried and value() finishes them, as hashLittle does for 24 bytes.
    const std::size_t take = std::min<std::size_t>(12 - _carried, length);
    std::memcpy(_carry + _carried, k, take);
    _carried += take;
    k += take;
    length -= take;
  }
}

std::uint32_t HashLittleStream::value() const {
  if (_empty) return _c;
  return finishTail(_a, _b, _c, _carry, _carried);
}

// A null text becomes an empty view. Each code unit is stored low byte first, so "A" gives the
// bytes 0x41 0x00.
unsigned computeHashW(const wchar_t* text) {
  const std::u16string units = platform::wideToUtf16(text ? std::wstring_view(text) : std::wstring_view());
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return computeHash(bytes.data(), static_cast<unsigned>(bytes.size()));
}

}  // namespace qz
