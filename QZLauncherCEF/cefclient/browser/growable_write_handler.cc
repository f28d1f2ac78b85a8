/*
 * Keeps written bytes in a vector behind a mutex, with a 64-bit cursor. Write grows the vector
 * when needed, Seek moves the cursor within the allocated size, and GetData returns the whole
 * allocated buffer.
 */
#include "QZLauncherCEF/cefclient/browser/growable_write_handler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace client {

GrowableWriteHandler::GrowableWriteHandler(std::int64_t grow)
    : grow_(std::max<std::int64_t>(grow, 1)), data_(static_cast<size_t>(grow_)) {}

std::size_t GrowableWriteHandler::Write(const void* data, std::size_t size, std::size_t count) {
  std::lock_guard<std::mutex> lock(lock_);
  // Rejects a size times count that would overflow.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return 0;
  const std::size_t bytes = size * count;
  // The cap keeps offset_ + n from overflowing int64.
  if (bytes > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max() / 2)) return 0;
  const std::int64_t n = static_cast<std::int64_t>(bytes);
  const std::int64_t allocated = static_cast<std::int64_t>(data_.size());
  // Grows even when the write just fits: with grow 10, allocated 10, offset 4 and a write of 6, 10
  // >= 10 gives a new size of 20.
  if (offset_ + n >= allocated) {
    try {
      data_.resize(static_cast<size_t>(allocated + std::max(n, grow_)));
    } catch (const std::bad_alloc&) {
      return 0;
    } catch (const std::length_error&) {
      return 0;
    }
  }
  if (n > 0) std::memcpy(data_.data() + offset_, data, static_cast<size_t>(n));
  offset_ += n;
  // Returns count even when size is 0 and nothing was copied.
  return count;
}

int GrowableWriteHandler::Seek(std::int64_t offset, int whence) {
  std::lock_guard<std::mutex> lock(lock_);
  const std::int64_t allocated = static_cast<std::int64_t>(data_.size());
  std::int64_t target = 0;
  switch (whence) {
    case 0: target = offset; break;
    case 1:
      if ((offset > 0 && offset_ > std::numeric_limits<std::int64_t>::max() - offset)) return -1;
      target = offset_ + offset;
      break;
    case 2:
      if (offset == std::numeric_limits<std::int64_t>::min()) return -1;
      // The sign is ignored: offset 3 or -3 with 20 allocated gives 17. The minimum is rejected
      // because llabs cannot represent its magnitude.
      target = allocated - std::llabs(offset);
      break;
    default: return -1;
  }
  if (target < 0 || target > allocated) return -1;
  offset_ = target;
  return 0;
}

std::int64_t GrowableWriteHandler::Tell() {
  std::lock_guard<std::mutex> lock(lock_);
  return offset_;
}

std::vector<unsigned char> GrowableWriteHandler::GetData() const {
  std::lock_guard<std::mutex> lock(lock_);
  // A copy of the whole allocated vector, including the zero-filled bytes past what was written.
  return data_;
}

std::int64_t GrowableWriteHandler::GetDataSize() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<std::int64_t>(data_.size());
}

}  // namespace client
