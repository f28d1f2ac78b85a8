// UTF-8 <-> wide text. The one codec of the program: narrow text that the Windows original kept in
// the ANSI code page is UTF-8 here. Never depends on setlocale; invalid input never throws (each
// invalid sequence becomes U+FFFD). Thread-safe: stateless.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

// UTF-16 code units of a wide text (surrogate pairs for characters above U+FFFF). Hashes of wide
// text are taken over these, so values match those of the original 16-bit wchar_t platform.
std::u16string wideToUtf16(std::wstring_view text);
std::wstring utf16ToWide(std::u16string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace platform
