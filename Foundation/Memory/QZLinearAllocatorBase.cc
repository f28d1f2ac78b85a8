/*
 * Bump-allocates from a chain of blocks: the first may be a caller's buffer, later ones are made
 * on demand, and _current marks where the next search starts. reset() frees every block after the
 * first, rewinds the first, and reports a leak when the allocation count is not zero, so memory
 * comes back only all at once.
 */
#include "Foundation/Memory/QZLinearAllocatorBase.h"

#include <cstdint>

#include "Foundation/QZAssert.h"
#include "Foundation/QZDebugOutput.h"
#include "Foundation/StringUtil.h"

QZLinearAllocatorBase::~QZLinearAllocatorBase() { reset(); }

void QZLinearAllocatorBase::createLinearAllocator(std::unique_ptr<std::byte[]> buffer, std::size_t size) {
  _first = std::make_unique<Block>();
  _first->buffer = std::move(buffer);
  // A null buffer gives a zero-size first block that never fits, so the first request adds a
  // block.
  _first->size = _first->buffer ? size : 0;
  _current = _first.get();
  _count = 0;
  _total = 0;
}

bool QZLinearAllocatorBase::fits(const Block& block, std::size_t size, std::size_t alignment, std::size_t& offset) {
  if (!block.buffer) return false;
  // Round the cursor's address (not its offset) up: the buffer itself may sit at any address.
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(block.buffer.get());
  const std::uintptr_t cursor = base + block.used;
  // For example, base 0x1003, used 0 and alignment 8 give aligned 0x1008 and start 5.
  const std::uintptr_t aligned = (cursor + (alignment - 1)) & ~static_cast<std::uintptr_t>(alignment - 1);
  const std::size_t start = static_cast<std::size_t>(aligned - base);
  // Two comparisons, so start + size cannot overflow.
  if (start > block.size || block.size - start < size) return false;
  offset = start;
  return true;
}

void* QZLinearAllocatorBase::allocate(unsigned size, unsigned alignment) {
  if (size == 0) {
    qz::reportAssertion(nullptr, "size > 0", nullptr, __FILE__, __PRETTY_FUNCTION__, __LINE__, true);
    return nullptr;
  }
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kBlockSize) {
    qz::reportAssertion(nullptr, "0 < alignment && alignment <= kBlockSize && power of two", nullptr, __FILE__,
                        __PRETTY_FUNCTION__, __LINE__, true);
    return nullptr;
  }
  // Allocating before createLinearAllocator starts from an empty first block.
  if (!_first) createLinearAllocator(nullptr, 0);
  ++_count;
  _total += size;
  // The walk starts at _current, so space left in earlier blocks waits for reset().
  for (Block* block = _current;; block = block->next.get()) {
    std::size_t offset = 0;
    if (fits(*block, size, alignment, offset)) {
      block->used = offset + size;
      _current = block;
      return block->buffer.get() + offset;
    }
    if (!block->next) {
      // A new block always has room for the request and its worst alignment padding, so the walk
      // ends there.
      std::size_t blockSize = size > kLargeRequest ? std::size_t{2} * size : kBlockSize;
      // For example, alignment 16 guarantees size + 16 bytes, more than the worst padding of 15.
      if (blockSize < std::size_t{size} + alignment) blockSize = std::size_t{size} + alignment;
      block->next = std::make_unique<Block>();
      block->next->buffer = std::make_unique_for_overwrite<std::byte[]>(blockSize);
      block->next->size = blockSize;
    }
  }
}

void QZLinearAllocatorBase::reset() {
  if (_first) _first->next.reset();
  if (_count != 0) {
    qz::writeDebugOutput(qz::convertLocaleToUtf16(qz::formatStringA("** Error! 메모리누수: %zd\n", _count)));
  }
  _count = 0;
  _total = 0;
  if (_first) _first->used = 0;
  _current = _first.get();
}

std::size_t QZLinearAllocatorBase::blockCount() const {
  std::size_t n = 0;
  for (const Block* b = _first.get(); b; b = b->next.get()) ++n;
  return n;
}
