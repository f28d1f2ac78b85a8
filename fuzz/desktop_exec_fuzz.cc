// The desktop entry's Exec line for a program in any folder, read back the way the desktop reads
// it: GLib's key-file reader takes the value (undoing the value escapes), GLib's shell parser splits
// it into arguments, and the field codes are expanded ("%%" is "%", "%u" the link). The input is
// the program's path (up to a NUL, which no path holds). The result must be the program alone,
// then the link as one argument.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/UrlProtocolStore.h"

namespace {

// The desktop-entry field codes in one argument: "%%" gives "%", "%u" the link.
std::string expandFieldCodes(const std::string& arg, const std::string& link) {
  std::string out;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != '%' || i + 1 == arg.size()) {
      out += arg[i];
      continue;
    }
    const char code = arg[++i];
    if (code == '%') out += '%';
    else if (code == 'u') out += link;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string program(reinterpret_cast<const char*>(data), size);
  program = program.substr(0, program.find('\0'));
  // The desktop reads only UTF-8 entries; an empty program names nothing.
  if (program.empty() || !g_utf8_validate(program.data(), static_cast<gssize>(program.size()), nullptr)) return 0;

  const std::string entry = "[Desktop Entry]\nExec=" + platform::urlProtocolCommandFor(program) + "\n";
  GKeyFile* file = g_key_file_new();
  if (!g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) std::abort();
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  if (!exec) std::abort();
  gint argc = 0;
  gchar** argv = nullptr;
  const gboolean parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
  g_free(exec);
  if (!parsed) std::abort();
  const std::string link = "lumenforge-smw-NA://login?a=1&b=\"x y\";$(id) %u";
  std::vector<std::string> args;
  for (gint i = 0; i < argc; ++i) args.push_back(expandFieldCodes(argv[i], link));
  g_strfreev(argv);
  if (args != std::vector<std::string>{program, link}) std::abort();
  return 0;
}
