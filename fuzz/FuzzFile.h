// Fuzz helper: the input written to a scratch file in the current folder, for readers that take a
// file name. One file per process, rewritten for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace qzfuzz {

class ScratchFile {
 public:
  ScratchFile(const std::uint8_t* data, std::size_t size)
      : name_("fuzz-input-" + std::to_string(::getpid())) {
    if (std::FILE* f = std::fopen(name_.c_str(), "wb")) {
      if (size) std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    wname_.assign(name_.begin(), name_.end());
  }
  ~ScratchFile() { std::remove(name_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const char* path() const { return name_.c_str(); }
  const wchar_t* wpath() const { return wname_.c_str(); }

 private:
  std::string name_;
  std::wstring wname_;
};

}  // namespace qzfuzz
