// A sink the engine writes a stream of bytes into (dragged file contents, for instance), with the
// positioning of a C stream. Implementations say which threads may use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

class WriteHandler {
 public:
  virtual ~WriteHandler() = default;
  // Writes `count` items of `size` bytes; returns the number of items written.
  virtual std::size_t Write(const void* data, std::size_t size, std::size_t count) = 0;
  // Moves the position (whence: 0 from the start, 1 from the current position, 2 from the end);
  // 0 on success, -1 otherwise.
  virtual int Seek(std::int64_t offset, int whence) = 0;
  virtual std::int64_t Tell() = 0;
  virtual int Flush() = 0;
  // True when writing may block (the engine then writes off its UI thread).
  virtual bool MayBlock() = 0;
};

}  // namespace engine
