// The page's requests through the launcher's query handler, as the page sends them, with settings
// for the second game in NA (so that the option text, the language change and the display mode act
// on files in a scratch folder). There is no main context: the window actions are left out. The
// first input byte chooses a persistent query; the rest is the request. Every request gets at most
// one answer, and a failure names the request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/launcher_query_handler.h"
#include "fuzz/FuzzLauncher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzfuzz::InstalledLauncher* launcher =
      new qzfuzz::InstalledLauncher("fuzz-query", "[CONFIG]\nTITLE=CINDERFIELD\nCOUNTRY=NA\nLANGUAGE=EN\n");
  (void)launcher;
  if (size == 0) return 0;
  const bool persistent = data[0] & 1;
  const std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);

  int answers = 0;
  auto callback = std::make_shared<engine::QueryCallback>(
      [&](bool success, int, const std::string& text) {
        ++answers;
        if (!success && text != "FAIL " + request) std::abort();
      },
      persistent, nullptr);
  client::LauncherQueryHandler handler;
  handler.OnQuery(nullptr, nullptr, 1, request, persistent, callback);
  if (answers > 1) std::abort();
  return 0;
}
