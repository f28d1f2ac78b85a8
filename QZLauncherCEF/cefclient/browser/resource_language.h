// The resource language code of "Resource.ini" in the current folder, read the way the game
// start, the language request and the Steam hand-over read it: "EN" when the file does not open;
// from its first 255 bytes (a CR ending the line dropped), the piece between the first two '_' of the second line ("[SERVICE]",
// "RES = _EN_" gives "EN"); empty when there is no second line; "KR" when that line is shorter
// than 6 characters or the piece shorter than 2. Thread-safe: no state.
#pragma once

#include <string>

namespace client {

std::string ReadResourceLanguage();

// Stores a two-letter language code as the game options' launcher resource language and, as
// "_<code>_", in "Resource.ini" (both refuse what their rules refuse). Main thread.
void ApplyResourceLanguage(const std::string& code);

}  // namespace client
