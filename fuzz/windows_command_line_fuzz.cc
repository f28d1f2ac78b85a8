// The Windows command-line splitter over arbitrary text, and the game's command line built from
// the page's start argument. The split arguments, quoted back by the rules a Windows program's
// runtime undoes, must split into the same arguments; the game's argument vector always starts
// with the game's own executable, whatever the argument holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/WindowsCommandLine.h"
#include "QZLauncherCEF/cefclient/browser/game_command_line.h"

namespace {

// One argument as a Windows command line carries it: quoted when empty or holding a blank or a
// quote, backslashes before a quote (or before the closing quote) doubled, quotes escaped.
std::string quoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = platform::splitWindowsArguments(text);
  std::string joined;
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) std::abort();
    joined += (joined.empty() ? "" : " ") + quoteArgument(arg);
  }
  if (platform::splitWindowsArguments(joined) != args) std::abort();

  const std::string argument(text);
  for (bool steam : {false, true}) {
    const std::vector<std::string> argv = client::BuildGameArguments(client::BuildGameCommandLineTail(argument, steam));
    if (argv.empty() || argv[0] != client::kGameExecutablePath) std::abort();
  }
  return 0;
}
