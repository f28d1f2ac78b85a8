// The downloaders over whatever a patch server answers: a local server answers every request with
// the input (after its first byte) as raw bytes and closes the connection, so status lines, headers,
// lengths, ranges and chunked bodies come from the fuzzer. The first byte picks the call: a
// download, a resumed download of a partial file, a size request, or a resumed one-time download.
// A download reported as done leaves its file; an answer whose status is 3xx, 4xx or 5xx is never
// taken as a download or a size. Redirects are left out ("Location" is disarmed): they would leave
// the machine.
#include <stdlib.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzLauncher.h"
#include "tools/fixtures/RawAnswerServer.h"

namespace {

// "Location" in any case, disarmed.
std::string withoutRedirects(std::string answer) {
  for (size_t i = 0; i + 8 <= answer.size(); ++i) {
    if (strncasecmp(answer.c_str() + i, "location", 8) == 0) answer[i + 7] = 'x';
  }
  return answer;
}

// The status of the answer's first line "HTTP/1.x NNN", or 0.
int statusOf(const std::string& answer) {
  if (answer.size() < 12 || answer.compare(0, 7, "HTTP/1.") != 0 || answer[8] != ' ') return 0;
  int status = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (answer[i] < '0' || answer[i] > '9') return 0;
    status = status * 10 + (answer[i] - '0');
  }
  return answer.size() == 12 || answer[12] == ' ' || answer[12] == '\r' ? status : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qzfuzz::withoutPerInputLeakCheck(argc, argv);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("all_proxy");
  unsetenv("ALL_PROXY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qztest::RawAnswerServer* server = new qztest::RawAnswerServer;
  if (server->port() == 0) std::abort();
  static qzfuzz::InstalledLauncher* launcher = new qzfuzz::InstalledLauncher(
      "fuzz-downloader",
      "[CONFIG]\nTITLE=STONEMARROW\nLANGUAGE=EN\nPATCH_URL=http://127.0.0.1:" + std::to_string(server->port()) + "/\n");
  if (size == 0) return 0;
  const std::string answer = withoutRedirects(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  server->setAnswers({answer});
  const std::filesystem::path file = launcher->game() / "patch.bin";
  std::error_code ec;
  std::filesystem::remove(file, ec);
  const int status = statusOf(answer);
  const bool refused = status >= 300 && status <= 599;

  switch (data[0] % 4) {
    case 0:
    case 1: {
      const bool resume = data[0] % 4 == 1;
      if (resume) qztest::writeFile(file, std::string(100, 'p'));
      const int result = QZCurlFileDownloader::getInstance()->downloadReal("", "patch.bin", "patch.bin", !resume);
      if (result == 0 && (refused || !std::filesystem::exists(file, ec))) std::abort();
      break;
    }
    case 2: {
      double bytes = 0;
      if (QZCurlFileDownloader::getInstance()->getSize(L"", L"patch.bin", &bytes) && refused) std::abort();
      break;
    }
    default: {
      qztest::writeFile(file, std::string(100, 'p'));
      QZCurlFileOneTimeDownloader once;
      if (once.download("", "patch.bin", "patch.bin", false) && (refused || !std::filesystem::exists(file, ec))) {
        std::abort();
      }
    }
  }
  while (QZPatcherMessageQueue::getInstance().pop(0, nullptr) != 0) {
  }
  return 0;
}
