/*
 * Walks the text once: each argument starts after blanks and runs until a blank outside quotes. A
 * run of backslashes is counted before deciding what a following quote means. A bare "" still
 * yields one empty argument.
 */
#include "Platform/WindowsCommandLine.h"

namespace platform {

std::vector<std::string> splitWindowsArguments(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = text.size();
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < n && isBlank(text[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(text[i]))) {
      size_t slashes = 0;
      while (i < n && text[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < n && text[i] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote. Four give two
        // backslashes, and the quote then opens or closes quoting.
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';  // "" inside quotes: one literal quote, still quoted
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.append(slashes, '\\');
      if (i < n && (quoted || !isBlank(text[i]))) arg += text[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform
