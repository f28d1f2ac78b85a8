// QZLinearAllocatorBase: a bump allocator over chained memory blocks. Allocations are never freed
// one by one; reset() drops every block after the first and rewinds the first. The first block's
// buffer is handed over by createLinearAllocator; later blocks are made on demand (1.5 MiB, or
// twice the request for requests above 768 KiB, with room for the alignment).
//
// Refused (an assertion report and a null result): size 0, alignment 0, an alignment that is not a
// power of two, an alignment larger than a standard block.
//
// Thread rules: QZLinearAllocatorBase belongs to one thread at a time (its owner serialises the
// calls); QZLockedLinearAllocator may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "Foundation/Noncopyable.h"

class QZLinearAllocatorBase : public qz::Noncopyable {
 public:
  static constexpr std::size_t kBlockSize = 0x180000;       // a block made on demand
  static constexpr std::size_t kLargeRequest = 0xC0000;     // above this a block is twice the request

  QZLinearAllocatorBase() = default;
  virtual ~QZLinearAllocatorBase();

  // Makes `buffer` (of `size` bytes) the first block, cursor at its start. Replaces (and frees)
  // whatever the allocator held before.
  void createLinearAllocator(std::unique_ptr<std::byte[]> buffer, std::size_t size);

  // `size` bytes at a multiple of `alignment`; null when refused (see above).
  void* allocate(unsigned size, unsigned alignment);

  // Frees every block after the first, rewinds the first and zeroes the counters. Allocations still
  // counted are reported to the debugger output as a leak.
  void reset();

  std::size_t allocationCount() const { return _count; }
  std::size_t bytesRequested() const { return _total; }
  std::size_t blockCount() const;

 private:
  struct Block {
    std::unique_ptr<std::byte[]> buffer;
    std::size_t size = 0;
    std::size_t used = 0;  // the cursor, as an offset from the buffer's start
    std::unique_ptr<Block> next;
  };
  // The aligned offset inside `block` for the request, or false when it does not fit.
  static bool fits(const Block& block, std::size_t size, std::size_t alignment, std::size_t& offset);

  std::unique_ptr<Block> _first;
  Block* _current = nullptr;
  std::size_t _count = 0;
  std::size_t _total = 0;
};

// The same with every call under a lock, for allocators shared between threads.
class QZLockedLinearAllocator : public QZLinearAllocatorBase {
 public:
  void* allocate(unsigned size, unsigned alignment) {
    std::lock_guard<std::mutex> lock(_mutex);
    return QZLinearAllocatorBase::allocate(size, alignment);
  }
  void reset() {
    std::lock_guard<std::mutex> lock(_mutex);
    QZLinearAllocatorBase::reset();
  }

 private:
  std::mutex _mutex;
};
