// The launcher's own switches on its command line, read at start-up. A switch is one whole
// argument, never a piece of one: a link handed over as an argument that merely contains
// "--FORCE_HTTP" or "_token" switches nothing. The launch token is the first argument that begins
// with "_token" and everything after it (the arguments joined by blanks, the word "_token"
// included); it is a secret and is never logged. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

namespace client {

struct LauncherSwitches {
  bool force_http = false;        // "--FORCE_HTTP": plain HTTP to the patch server
  bool force_curl_trace = false;  // "--FORCE_CURL_TRACE": transfer traces in the log
  bool steam = false;             // "--steam": started by the store client
  std::string launch_token;       // empty when no argument begins with "_token"
};

// `arguments` is the command line without the program name.
LauncherSwitches ParseLauncherSwitches(const std::vector<std::string>& arguments);

// The patch address of the plain-HTTP mode: one whose scheme (the text before the first "://") is
// exactly "https" becomes "http" followed by everything after its first five characters; any other
// value comes back unchanged.
std::string ForceHttpPatchUrl(const std::string& patch_url);

}  // namespace client
