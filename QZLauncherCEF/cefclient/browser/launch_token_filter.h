// Keeps the launch token out of every text the shell writes down (the console log, the patch
// log): the token itself, its secret part and their URL-encoded forms become "<hidden>", and so
// does whatever follows the word "_token" up to the end of its URL parameter, which also covers a
// page address carrying a token this process does not know. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace client {

inline constexpr char kHiddenToken[] = "<hidden>";

// With the launch token of the process-wide launcher settings.
std::string RedactLaunchToken(std::string_view text);
// With a given token (empty: only the "_token" rule applies).
std::string RedactLaunchToken(std::string_view text, const std::string& token);

// A page address without its query and fragment, where the launch token travels: what the log
// may show of it, and the document the address names.
std::string UrlWithoutQuery(std::string_view url);

}  // namespace client
