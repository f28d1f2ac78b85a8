// The version-file readers over arbitrary file contents: csvi, ssvi and the one-line number rule.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qzfuzz::ScratchFile file(data, size);
  std::uint32_t client = 7;
  QZPatcherUtil::parseClientSideVersionInfo(file.wpath(), &client);
  std::int32_t server[2] = {1, 2};
  QZPatcherUtil::parseServerSideVersionInfo(file.wpath(), server);
  std::string line(reinterpret_cast<const char*>(data), size);
  QZPatcherUtil::parseVersionNumber(line.c_str());
  return 0;
}
