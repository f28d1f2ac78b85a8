/*
 * Reads the launcher's switches from the argument list in one pass, and rewrites an https patch
 * address to http.
 */
#include "QZLauncherCEF/cefclient/browser/launcher_switches.h"

namespace client {

LauncherSwitches ParseLauncherSwitches(const std::vector<std::string>& arguments) {
  LauncherSwitches switches;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--FORCE_HTTP") switches.force_http = true;
    if (argument == "--FORCE_CURL_TRACE") switches.force_curl_trace = true;
    if (argument == "--steam") switches.steam = true;
    // Only the first "_token" argument starts the token: {"--steam","_token=a","b"} gives
    // "_token=a b", and switch words after it still set their flags.
    if (switches.launch_token.empty() && argument.starts_with("_token")) {
      switches.launch_token = argument;
      for (size_t rest = i + 1; rest < arguments.size(); ++rest) switches.launch_token += " " + arguments[rest];
    }
  }
  return switches;
}

std::string ForceHttpPatchUrl(const std::string& patch_url) {
  const size_t scheme_end = patch_url.find("://");
  if (scheme_end == std::string::npos || patch_url.compare(0, scheme_end, "https") != 0) return patch_url;
  return "http" + patch_url.substr(5);
}

}  // namespace client
