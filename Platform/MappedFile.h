// A whole file mapped read-only into memory: one block that needs no copy from the page cache.
// Used where a file is read whole only to be hashed or compared. The mapping is private and
// read-only; the file is not changed through it. Thread rules: one owner; the bytes may be read
// from any thread while the object lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the regular file at `path` (UTF-8) whole, asking the system to load every page at once.
  // False (errno kept) when it cannot be opened, is not a regular file, is empty, or cannot be
  // mapped. A previous mapping is released first.
  bool open(const std::string& path);
  void close();

  const unsigned char* data() const { return _data; }
  std::uint64_t size() const { return _size; }

 private:
  unsigned char* _data = nullptr;
  std::uint64_t _size = 0;
};

}  // namespace platform
