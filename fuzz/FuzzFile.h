// Fuzz helpers: the input written to a scratch file in the current folder, for readers that take a
// file name (one file per process, rewritten for every input); an input cut into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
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

// The parts of an input separated by lines "----" (a missing part: fewer parts).
inline std::vector<std::string_view> splitParts(std::string_view input) {
  std::vector<std::string_view> parts;
  constexpr std::string_view kSeparator = "\n----\n";
  for (;;) {
    const size_t at = input.find(kSeparator);
    parts.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + kSeparator.size());
  }
}

// For LLVMFuzzerInitialize of targets whose own threads allocate while an input runs (a server,
// a listener): libFuzzer's leak check after each input cannot tell those blocks from leaks, so it
// is turned off (LeakSanitizer still checks when the process ends).
inline void withoutPerInputLeakCheck(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char flag[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flag);  // before the corpus folders and input files
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
}

}  // namespace qzfuzz
