// The package metadata reader and the pack checks over arbitrary bytes: the input is read as the
// metadata file "Qzz/qzd00000.meta" and is also pack 1 ("Qzz/QZD00001.QZZ"), checked quick and full
// against the entry its own head names and against the metadata's descriptors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "QZPatcherLib/MetaDataPackageDesc.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"

namespace {

// The list build checks every descriptor's pack; beyond this many, only the reader runs.
constexpr size_t kMaxListedPacks = 256;

void writeBytes(const char* name, const std::uint8_t* data, std::size_t size) {
  if (std::FILE* f = std::fopen(name, "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Settings for the status texts, no telemetry, the package folder in the scratch folder.
  if (std::FILE* f = std::fopen("config.ini", "wb")) {
    std::fputs("[CONFIG]\nLANGUAGE=EN\n[EN]\n23=Checking\n", f);
    std::fclose(f);
  }
  QZPatcherUtil::setPatchStatusFunction([](int, const QZPatcherUtil::PatchStatusDetail&) {});
  QZPatcherUtil::setPatchEventFunction([](int) {});
  std::error_code ec;
  std::filesystem::create_directories("Qzz", ec);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeBytes("Qzz/qzd00000.meta", data, size);
  writeBytes("Qzz/QZD00001.QZZ", data, size);

  QZPackEntry self;
  self._fileName = L"Qzz/QZD00001.QZZ";
  self._size = size;
  self._checksum = size >= 4 ? le32(data) : 0;
  QZPatcherUtil::checkPackageInfo(self, false);
  QZPatcherUtil::checkPackageInfo(self, true);

  MetaDataPackageDescSet set;
  if (QZPatcherUtil::readPackageMetaData(kClientMetaFileNameW, set) && set._packageDescs.size() <= kMaxListedPacks) {
    QZPackEntryList list;
    QZPatcherUtil::buildFileListToUpdate(kClientMetaFileNameW, &list, true, nullptr);
    double total = 0;
    QZPatcherUtil::getSizePatchList(L"", list, total);
    QZPatcherUtil::isCleanupFlagInMeta(kClientMetaFileNameW);
  }
  while (QZPatcherMessageQueue::getInstance().pop(0) != 0) {
  }
  return 0;
}
