#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Foundation/QZHash.h"

namespace {

const char kFourScore[] = "Four score and seven years ago";

TEST(Hash, PublishedLookup3Vectors) {
  EXPECT_EQ(qz::hashLittle("", 0, 0), 0xDEADBEEFu);
  EXPECT_EQ(qz::hashLittle(kFourScore, 30, 0), 0x17770551u);
  EXPECT_EQ(qz::hashLittle(kFourScore, 30, 1), 0xCD628161u);
}

TEST(Hash, EmptyInputIsTheSeededStartValue) {
  EXPECT_EQ(qz::computeHash("", 0), 0xDEBA1DCDu);
  EXPECT_EQ(qz::computeHash(nullptr, 0), 0xDEBA1DCDu);
  EXPECT_EQ(qz::computeHashW(L""), 0xDEBA1DCDu);
  EXPECT_EQ(qz::computeHashW(nullptr), 0xDEBA1DCDu);
}

TEST(Hash, EveryAlignmentAndTailLengthGivesTheSameValue) {
  // Lengths 0..40 cover every tail of the last block and several whole blocks; offsets 0..3 cover
  // word-aligned, half-aligned and byte-aligned reads.
  alignas(8) unsigned char storage[64 + 8];
  for (size_t length = 0; length <= 40; ++length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + (i * 7) % 26));
    std::memcpy(storage, text.data(), length);
    const unsigned aligned = qz::computeHash(storage, static_cast<unsigned>(length));
    for (size_t offset = 1; offset < 4; ++offset) {
      std::memcpy(storage + offset, text.data(), length);
      EXPECT_EQ(qz::computeHash(storage + offset, static_cast<unsigned>(length)), aligned)
          << "length " << length << " offset " << offset;
    }
  }
}

TEST(Hash, WideTextIsHashedAsUtf16LittleEndianUnits) {
  const unsigned char ab[] = {'A', 0, 'B', 0};
  EXPECT_EQ(qz::computeHashW(L"AB"), qz::computeHash(ab, 4));
  // A character above U+FFFF is two UTF-16 units, as on a 16-bit wchar_t platform.
  const unsigned char emoji[] = {0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(qz::computeHashW(L"\U0001F600"), qz::computeHash(emoji, 4));
  const unsigned char hangul[] = {0x5C, 0xD5};  // U+D55C
  EXPECT_EQ(qz::computeHashW(L"\uD55C"), qz::computeHash(hangul, 2));
}

}  // namespace

namespace {

// Fed piece by piece with any split, the stream gives the one-shot value (data too large to hold at
// once is checked this way).
TEST(HashLittleStream, EqualsOneShotForEverySplit) {
  std::string data(100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37 + 11);
  for (size_t length : {0, 1, 11, 12, 13, 24, 25, 36, 99, 100}) {
    const std::uint32_t expected = qz::hashLittle(data.data(), length, qz::kHashInitialValue);
    for (size_t piece : {1, 5, 12, 13, 24, 64, 100}) {
      qz::HashLittleStream stream(length, qz::kHashInitialValue);
      for (size_t at = 0; at < length; at += piece) stream.update(data.data() + at, std::min(piece, length - at));
      EXPECT_EQ(stream.value(), expected) << "length " << length << " piece " << piece;
    }
  }
  qz::HashLittleStream surplus(4, qz::kHashInitialValue);
  surplus.update(data.data(), 10);  // bytes beyond the announced length are ignored
  EXPECT_EQ(surplus.value(), qz::hashLittle(data.data(), 4, qz::kHashInitialValue));
}

}  // namespace
