// Splitting a command-line text into program arguments by the rules a Windows program's C runtime
// applies to its command line, so that a program started here with an argument vector receives
// the arguments it would receive on Windows from the same text: blanks and tabs separate
// arguments outside double quotes; a double quote opens or closes a quoted part; inside quotes two
// double quotes give one literal double quote; 2n backslashes before a double quote give n
// backslashes (the quote keeps its meaning), 2n+1 give n backslashes and a literal double quote;
// other backslashes are literal. The text is taken as bytes (UTF-8 stays UTF-8). Thread-safe: no
// shared state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments of `text` (the part of a command line after the program name). A NUL ends the
// text, as it ends a command line.
std::vector<std::string> splitWindowsArguments(std::string_view text);

}  // namespace platform
