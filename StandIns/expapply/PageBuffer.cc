/*
 * Owns one anonymous private mapping: the constructor maps it, release unmaps it and resets to
 * empty, and moves hand it over, leaving the source empty so only one object ever unmaps it.
 */
#include "StandIns/expapply/PageBuffer.h"

#include <sys/mman.h>

#include <utility>

namespace expapply {

PageBuffer::PageBuffer(size_t size) {
  // On size 0 or a failed mmap both fields stay null and zero, so operator bool is false.
  if (size == 0) return;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  _data = static_cast<unsigned char*>(p);
  _size = size;
}

PageBuffer::~PageBuffer() { release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : _data(std::exchange(other._data, nullptr)), _size(std::exchange(other._size, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    release();
    _data = std::exchange(other._data, nullptr);
    _size = std::exchange(other._size, 0);
  }
  return *this;
}

void PageBuffer::release() {
  if (_data) munmap(_data, _size);
  _data = nullptr;
  _size = 0;
}

}  // namespace expapply
