// Small text helpers of the launcher window's page actions: splitting at one character, bytes as
// hexadecimal text (the Steam ticket), and the language code in the text of "Resource.ini".
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// Cuts `text` at every `separator`; a text without it gives one piece (see splitText).
std::vector<std::string> splitByChar(const std::string& text, char separator);

// Each byte as two lower-case hexadecimal digits; at most the first 1023 bytes are encoded.
std::string HexEncodeBytes(std::size_t length, const unsigned char* bytes);
inline constexpr std::size_t kMaxHexEncodedBytes = 1023;

// The language code of a "Resource.ini" text (its first 255 bytes): the piece between the first
// two '_' of the second line ("[SERVICE]\nRES = _EN_" gives "EN"); empty with fewer than two
// lines; "KR" when the second line is shorter than 6 characters or the piece shorter than 2.
std::string ResourceLanguageOfText(std::string_view text);
inline constexpr std::size_t kMaxResourceTextBytes = 255;

}  // namespace client
