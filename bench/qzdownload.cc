// qzdownload: one download by the patch engine's shared downloader in a process of its own, as the
// patch flows make it (the flows' progress callback installed), for the downloader benchmark's
// process-against-process comparison. PATCH_URL comes from "config.ini" in the current folder; the
// patch log's echo on standard output is the caller's to discard.
//
// Exit status 0 when the download succeeded, 1 when it failed, 2 on a usage error.
#include <string>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "bench/DownloadArguments.h"

namespace {

constexpr char kUsage[] =
    "usage: qzdownload <server file> <output> [--resume]\n"
    "\n"
    "Downloads PATCH_URL + <server file> (PATCH_URL from \"config.ini\" in the current folder) into\n"
    "<output> with the patch engine's shared downloader; --resume continues an existing output.\n";

}  // namespace

int main(int argc, char** argv) {
  const qzbench::DownloadArguments args = qzbench::parseDownloadArguments(argc, argv, "qzdownload", kUsage);
  LauncherConfig::getInstance();
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  downloader->setProgressCallback(&onDownloadProgress);
  const std::wstring name = platform::utf8ToWide(args.source);
  const std::wstring output = platform::utf8ToWide(args.output);
  return downloader->download(L"", name.c_str(), output.c_str(), !args.resume) ? 0 : 1;
}
