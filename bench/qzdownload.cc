// qzdownload: one download by the patch engine's shared downloader in a process of its own, as the
// patch flows make it (the flows' progress callback installed), for the downloader benchmark's
// process-against-process comparison. PATCH_URL comes from "config.ini" in the current folder; the
// patch log's echo on standard output is the caller's to discard.
//
// Exit status 0 when the download succeeded, 1 when it failed, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"

namespace {

constexpr char kUsage[] =
    "usage: qzdownload <server file> <output> [--resume]\n"
    "\n"
    "Downloads PATCH_URL + <server file> (PATCH_URL from \"config.ini\" in the current folder) into\n"
    "<output> with the patch engine's shared downloader; --resume continues an existing output.\n";

}  // namespace

int main(int argc, char** argv) {
  const char* paths[2] = {};
  int pathCount = 0;
  bool resume = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--resume") == 0) {
      resume = true;
    } else if (argv[i][0] == '-' || pathCount == 2) {
      std::fprintf(stderr, "qzdownload: unexpected argument %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      paths[pathCount++] = argv[i];
    }
  }
  if (pathCount != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  LauncherConfig::getInstance();
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->setProgressCallback(&onDownloadProgress);
  const std::wstring name = platform::utf8ToWide(paths[0]);
  const std::wstring output = platform::utf8ToWide(paths[1]);
  return downloader->download(L"", name.c_str(), output.c_str(), !resume) ? 0 : 1;
}
