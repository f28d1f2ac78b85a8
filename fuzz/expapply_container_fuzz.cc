// The apply stand-in's container reader over arbitrary file contents: header, body checksum,
// entries and paths, never reading or trusting past the bytes present.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "StandIns/expapply/ExpPatchFormat.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qzfuzz::ScratchFile file(data, size);
  const int fd = ::open(file.path(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<unsigned char> scratch;
  const expapply::ParseResult result = expapply::parseContainer(fd, scratch);
  // Whatever was accepted lies within the file.
  for (const expapply::Entry& e : result.entries) {
    if (e.dataOffset > size || e.dataSize > size - e.dataOffset) __builtin_trap();
  }
  ::close(fd);
  return 0;
}
