/*
 * Tests three foundation pieces through their public calls: interned wide strings (InGameStringW),
 * the linear allocator and the string-table manager. Interning is checked for equal texts in
 * different buffers, for the empty and null texts, and for two texts with the same computeHashW,
 * which must still get separate indices and be found again. The allocator tests trace alignment,
 * the move to new blocks, refused requests and the counts printed on reset. The string-table test
 * checks the "--" defaults, and that a missing category is reported only while other tables are
 * loaded, with log writing turned off during the report.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "Foundation/Common.h"
#include "Foundation/QZDebugOutput.h"
#include "Foundation/InGameStringW.h"
#include "Foundation/Memory/QZLinearAllocatorBase.h"
#include "Foundation/QZHash.h"
#include "Foundation/QZStringTable.h"
#include "tests/support/Fakes.h"

namespace {

// Two different short texts with equal computeHashW, found by a birthday search (a 32-bit hash
// collides within a few hundred thousand texts).
std::pair<std::wstring, std::wstring> findCollidingPair() {
  // Maps each hash to the first loop index that produced it, so a failed emplace names the earlier
  // text of the colliding pair.
  std::unordered_map<unsigned, unsigned> seen;
  // Reserving about a million buckets up front keeps the map from rehashing again and again while
  // hundreds of thousands of texts go in.
  seen.reserve(1 << 20);
  for (unsigned i = 0; i < 4000000; ++i) {
    const std::wstring text = L"k" + std::to_wstring(i);
    const auto [it, added] = seen.emplace(qz::computeHashW(text.c_str()), i);
    // For example, if L"k12" and L"k98765" hashed alike, the pair returned is {L"k12", L"k98765"},
    // earlier text first.
    if (!added) return {L"k" + std::to_wstring(it->second), text};
  }
  // An empty pair means no collision among the four million texts; the caller's
  // ASSERT_FALSE(first.empty()) then stops the test.
  return {};
}

TEST(InGameString, SameTextSameIndexAndEmptyIsZero) {
  const qz::InGameStringW a(L"Stone");
  const std::wstring copy = L"Stone";  // another buffer with the same text
  // Interning must go by the characters, not the pointer, since copy.c_str() is a different buffer
  // from the literal.
  const qz::InGameStringW b(copy.c_str());
  const qz::InGameStringW c(L"Marrow");
  EXPECT_EQ(a.index(), b.index());
  EXPECT_NE(a.index(), c.index());
  EXPECT_NE(a.index(), 0u);
  EXPECT_STREQ(a.c_str(), L"Stone");
  EXPECT_STREQ(c.c_str(), L"Marrow");
  // The empty text is expected at index 0, which the check above rules out for a real text.
  EXPECT_EQ(qz::InGameStringW(L"").index(), 0u);
  EXPECT_STREQ(qz::InGameStringW(L"").c_str(), L"");
}

TEST(InGameString, CollidingTextsKeepTheirOwnIndices) {
  const auto [first, second] = findCollidingPair();
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  ASSERT_EQ(qz::computeHashW(first.c_str()), qz::computeHashW(second.c_str()));

  const qz::InGameStringW a(first.c_str());
  // Counted after interning the first text, so only the second construction, which meets an
  // existing entry with the same hash, should add to the count.
  const std::size_t collisionsBefore = qz::InGameStringW::collisionCount();
  const qz::InGameStringW b(second.c_str());
  EXPECT_EQ(qz::InGameStringW::collisionCount(), collisionsBefore + 1);
  EXPECT_NE(a.index(), b.index());
  EXPECT_EQ(std::wstring(a.c_str()), first);
  EXPECT_EQ(std::wstring(b.c_str()), second);
  // Both are found again through the chain.
  EXPECT_EQ(qz::InGameStringW(first.c_str()).index(), a.index());
  EXPECT_EQ(qz::InGameStringW(second.c_str()).index(), b.index());
}

TEST(InGameString, NullTextReportsAndGivesTheEmptyText) {
  qztest::AssertionRecorder asserts;
  // Building from nullptr must raise exactly one assertion, captured by the recorder, and fall
  // back to index 0, the empty text.
  const qz::InGameStringW fromNull(nullptr);
  EXPECT_EQ(fromNull.index(), 0u);
  ASSERT_EQ(asserts.count(), 1u);
  EXPECT_EQ(asserts.reports()[0].expression, "nullptr != data");

}

TEST(LinearAllocator, AlignmentAndBlockOverflow) {
  QZLinearAllocatorBase allocator;
  constexpr std::size_t kFirst = 64;
  // The first block holds 64 bytes, so the 100-byte request below cannot fit in it.
  allocator.createLinearAllocator(std::make_unique<std::byte[]>(kFirst), kFirst);

  auto* one = static_cast<std::byte*>(allocator.allocate(1, 1));
  // One byte is already used, so a 4-aligned start needs padding; the result must come after the
  // first allocation.
  auto* four = static_cast<std::byte*>(allocator.allocate(3, 4));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(four) % 4, 0u);
  EXPECT_GT(four, one);

  // More than the first block has left: a new block, and the next small request comes from it.
  const std::size_t blocksBefore = allocator.blockCount();
  auto* big = static_cast<std::byte*>(allocator.allocate(100, 1));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(allocator.blockCount(), blocksBefore + 1);
  auto* next = static_cast<std::byte*>(allocator.allocate(2, 2));
  // The 100-byte request starts the new block and 100 is already even, so the 2-aligned request
  // follows it with no padding.
  EXPECT_EQ(next, big + 100);
  auto* wide = allocator.allocate(8, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  EXPECT_EQ(allocator.allocationCount(), 5u);
  // Only requested sizes are summed, 114 bytes, not the padding the alignments added.
  EXPECT_EQ(allocator.bytesRequested(), 1u + 3 + 100 + 2 + 8);

  // A request larger than a standard block gets a block of its own size class.
  auto* huge = static_cast<std::byte*>(allocator.allocate(0x200000, 16));
  ASSERT_NE(huge, nullptr);
  // Writing the last of the 0x200000 bytes shows the whole span lies inside the block.
  huge[0x1FFFFF] = std::byte{1};  // the whole request is usable
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(huge) % 16, 0u);
}

TEST(LinearAllocator, RefusesBadRequests) {
  qztest::AssertionRecorder asserts;
  QZLinearAllocatorBase allocator;
  allocator.createLinearAllocator(std::make_unique<std::byte[]>(32), 32);
  const struct {
    unsigned size, alignment;
  } rows[] = {{0, 4}, {4, 0}, {4, 3}, {4, 0x400000}};
  for (const auto& row : rows) {
    EXPECT_EQ(allocator.allocate(row.size, row.alignment), nullptr) << row.size << "/" << row.alignment;
  }
  EXPECT_EQ(asserts.count(), std::size(rows));
  EXPECT_EQ(asserts.reports()[0].expression, "size > 0");
  // Refused requests are not counted as allocations.
  EXPECT_EQ(allocator.allocationCount(), 0u);
}

TEST(LinearAllocator, ResetDropsLaterBlocksAndReportsOutstandingAllocations) {
  std::wstring debug;
  const qz::DebugOutputSink previous = qz::setDebugOutput([&](const std::wstring& text) { debug += text; });
  {
    QZLinearAllocatorBase allocator;
    // A 16-byte first block, so the 64-byte request below forces a second block.
    allocator.createLinearAllocator(std::make_unique<std::byte[]>(16), 16);
    void* first = allocator.allocate(8, 1);
    allocator.allocate(64, 1);
    EXPECT_EQ(allocator.blockCount(), 2u);
    allocator.reset();
    EXPECT_EQ(allocator.blockCount(), 1u);
    EXPECT_EQ(allocator.allocationCount(), 0u);
    // Reset keeps the first block and rewinds it, so the same request gets the same address as
    // before.
    EXPECT_EQ(allocator.allocate(8, 1), first);  // rewound
  }
  qz::setDebugOutput(previous);
  // The explicit reset reports the two allocations still outstanding; the sink is restored only
  // after the scope, so the destructor's report of the one allocation made after the reset is
  // captured too.
  EXPECT_NE(debug.find(L"** Error! 메모리누수: 2\n"), std::wstring::npos);
  EXPECT_NE(debug.find(L"메모리누수: 1\n"), std::wstring::npos);  // the destructor's reset
}

TEST(StringTable, LookupsAndDefaults) {
  qztest::AssertionRecorder asserts;
  QZStringTableManager manager;
  const unsigned symbolNo = qz::stringTableCategorySymbolNo();
  // The category number is the hash of the text "SymbolNo".
  EXPECT_EQ(symbolNo, qz::computeHashW(L"SymbolNo"));
  // Nothing loaded: defaults, no report.
  const QZErrorText none = manager.getErrorText(symbolNo, 7);
  EXPECT_EQ(none.symbol, L"--");
  EXPECT_EQ(none.text, L"--");
  // With no table loaded at all, a lookup gives the "--" defaults and null without any assertion.
  EXPECT_EQ(manager.getStringTable(symbolNo), nullptr);
  EXPECT_EQ(asserts.count(), 0u);

  manager.addStringTable(symbolNo).setStringFormat(7, L"ERR_SEVEN", L"Seven went wrong");
  const QZErrorText found = manager.getErrorText(symbolNo, 7);
  EXPECT_EQ(found.symbol, L"ERR_SEVEN");
  EXPECT_EQ(found.text, L"Seven went wrong");
  // A loaded category with an unknown number also yields "--" and no report.
  EXPECT_EQ(manager.getErrorText(symbolNo, 8).symbol, L"--");  // a missing number
  EXPECT_EQ(asserts.count(), 0u);

  // A missing category while others are loaded is reported, with the log flag cleared meanwhile.
  bool logAllowedDuringReport = true;
  asserts.clear();
  {
    // The temporary handler replaces the recorder, so this report is seen only here: it records
    // whether logging was allowed while the report ran.
    const qz::AssertionHandler previous = qz::setAssertionHandler([&](const qz::AssertionReport&) {
      logAllowedDuringReport = qz::isLogWritingAllowed();
      return false;
    });
    EXPECT_EQ(manager.getStringTable(qz::stringTableCategoryWeb()), nullptr);
    qz::setAssertionHandler(previous);
  }
  EXPECT_FALSE(logAllowedDuringReport);
  // The log flag must be back on once the report has been handled.
  EXPECT_TRUE(qz::isLogWritingAllowed());
  EXPECT_EQ(manager.getErrorText(qz::stringTableCategoryWeb(), 1).symbol, L"--");
  // The single recorded report comes from the getErrorText call above, made after the recorder's
  // handler was put back.
  ASSERT_EQ(asserts.count(), 1u);
  EXPECT_EQ(asserts.reports()[0].message,
            "StringTable(" + std::to_string(qz::stringTableCategoryWeb()) + ")이 존재하지 않습니다!");
}

}  // namespace
