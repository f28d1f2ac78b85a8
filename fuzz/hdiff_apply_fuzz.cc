// The HDiffPatch path of applyPatch over arbitrary diff files, applied to a small game folder that
// is laid down again for every input: directory checks, the guarded in-place patch and its undo.
// Nothing may crash, and nothing outside the folder may change.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "fuzz/FuzzFile.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The folder the seeds were made against (fuzz/corpus/hdiff_apply_fuzz: diffs to a folder with
// a.txt changed, sub/c.txt added and gone.txt removed, uncompressed, zlib and lzma2).
void layDownGame() {
  std::error_code ec;
  fs::remove_all("game", ec);
  writeFile("game/a.txt", "alpha\n");
  writeFile("game/sub/b.bin", std::string(64, 'b'));
  writeFile("game/gone.txt", "gone\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // HDiffPatch reports on standard output.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  QZPatcherUtil::ApplyServices quiet;
  quiet.writeLog = [](int, const std::wstring&) {};
  quiet.noteTelemetryStatus = [](int, std::int64_t, const std::string&, const std::wstring&) {};
  quiet.isSilentMode = [] { return true; };
  quiet.getUiString = [](int) { return std::wstring(); };
  quiet.postStatus = [](const wchar_t*, std::int32_t, std::int32_t) { return true; };
  QZPatcherUtil::setApplyServices(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  layDownGame();
  const qzfuzz::ScratchFile diff(data, size);
  std::int32_t errCode = 0;
  QZPatcherUtil::applyPatch(diff.wpath(), L"game", errCode);
  std::error_code ec;
  if (fs::exists("escape.txt", ec)) __builtin_trap();
  return 0;
}
