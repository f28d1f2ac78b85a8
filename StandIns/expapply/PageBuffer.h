// A work buffer of private pages mapped for one job and returned to the system when it ends.
// The apply's large, short-lived buffers (file reads, each producer's copy chunks and HDiffPatch
// cache) are taken this way rather than from malloc: they live on threads that end with each apply,
// and glibc keeps a freed buffer's pages resident in that thread's arena (after the first large
// free it also raises its own mapping threshold, so later buffers of that size come from the
// arenas too). Pages are only touched as far as the job uses them.
// Thread rules: owned by one thread at a time; not copyable, movable.
#pragma once

#include <cstddef>

namespace expapply {

class PageBuffer {
 public:
  // An empty buffer (data() null) when size is 0 or the memory cannot be mapped.
  explicit PageBuffer(size_t size);
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  unsigned char* data() const { return _data; }
  size_t size() const { return _size; }
  explicit operator bool() const { return _data != nullptr; }

 private:
  void release();

  unsigned char* _data = nullptr;
  size_t _size = 0;
};

}  // namespace expapply
