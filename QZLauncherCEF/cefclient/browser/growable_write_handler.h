// An in-memory byte sink that grows as it is written (dragged file contents are written into
// it). The buffer starts at the growth step and grows by the larger of the write and the step;
// positions and sizes are 64-bit. Every operation holds the lock, so the engine may use it from
// any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "QZLauncherCEF/engine/WriteHandler.h"

namespace client {

class GrowableWriteHandler : public engine::WriteHandler {
 public:
  // `grow` bytes are allocated at once (at least 1).
  explicit GrowableWriteHandler(std::int64_t grow);

  // Writes size x count bytes at the position and returns count; 0 (nothing written) when the
  // buffer cannot grow.
  std::size_t Write(const void* data, std::size_t size, std::size_t count) override;
  // whence 0: from the start, 1: from the position, 2: |offset| back from the allocated end. The
  // position must stay within 0 to the allocated size.
  int Seek(std::int64_t offset, int whence) override;
  std::int64_t Tell() override;
  int Flush() override { return 0; }
  bool MayBlock() override { return false; }

  // The allocated buffer (its first Tell() bytes are what was written last, when written in order).
  std::vector<unsigned char> GetData() const;
  std::int64_t GetDataSize() const;

 private:
  const std::int64_t grow_;
  mutable std::mutex lock_;
  std::vector<unsigned char> data_;
  std::int64_t offset_ = 0;
};

}  // namespace client
