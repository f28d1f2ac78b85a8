// Applies one patch file to a folder through QZPatcherUtil::applyPatch and prints the time taken.
// Usage: qzapplybench <patch file> <folder>   (exit code 0 on success)
#include <chrono>
#include <cstdio>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qzapplybench <patch file> <folder>\n");
    return 2;
  }
  const std::wstring patch = platform::utf8ToWide(argv[1]);
  const std::wstring folder = platform::utf8ToWide(argv[2]);
  std::int32_t errCode = 0;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = QZPatcherUtil::applyPatch(patch.c_str(), folder.c_str(), errCode);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  if (!ok) std::fprintf(stderr, "qzapplybench: apply failed (code %d)\n", errCode);
  return ok ? 0 : 1;
}
