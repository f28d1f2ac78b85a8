// The server-list readers over arbitrary file contents: name lists ("bin_path", "bin_files"), the
// file version list ("ads_files"), and the list of versions to patch from the first twelve bytes
// (server latest, oldest patchable, client version).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatcherUtilLists.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qzfuzz::ScratchFile file(data, size);
  std::vector<std::wstring> names = {L"kept"};
  if (!readNameList(file.wpath(), names) && names != std::vector<std::wstring>{L"kept"}) __builtin_trap();
  std::map<std::wstring, std::int32_t> versions = {{L"kept", 1}};
  if (!QZPatcherUtil::parseFileVersionList(file.wpath(), versions) && versions.size() != 1) __builtin_trap();

  if (size >= 12) {
    std::int32_t ssvi[2];
    std::uint32_t client = 0;
    std::memcpy(ssvi, data, sizeof ssvi);
    std::memcpy(&client, data + sizeof ssvi, sizeof client);
    std::vector<std::wstring> list;
    makePatchVersionList(ssvi, client, list);
    if (list.size() > 100) __builtin_trap();  // never more than a hundred steps
  }
  return 0;
}
