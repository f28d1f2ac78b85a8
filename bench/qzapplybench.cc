// Applies one patch file to a folder through QZPatcherUtil::applyPatch and prints the time taken.
// Exit code 0 on success, 1 when the apply failed, 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <string>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"

namespace {

constexpr char kUsage[] =
    "usage: qzapplybench <patch file> <folder>\n"
    "\n"
    "Applies the patch to the folder as the patch run does and prints the seconds it took.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.rfind("-", 0) == 0) {
      std::fprintf(stderr, "qzapplybench: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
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
