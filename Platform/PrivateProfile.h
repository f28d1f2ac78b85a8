// INI files read the way the Windows private-profile reader does, for the Foundation's
// `qz::getProfileString` and the files the system shares with its Windows original
// ("service.ini", "Resource.ini").
//
// - The file is UTF-8 (a UTF-8 byte-order mark is skipped; a UTF-16LE file with its mark is read
//   too). A missing or unreadable file reads as empty.
// - Section and key names match without regard to ASCII case; blanks around them are ignored.
//   The first matching section and, within it, the first matching key win.
// - Lines starting with ';' are comments. Nothing after a value is a comment: "a=1 ;x" is "1 ;x".
// - The value loses surrounding blanks, then one pair of matching surrounding quotes (" or ').
// - A missing key yields the default (null means empty) without its trailing blanks.
// - The result is copied into buffer[count], cut to count - 1 characters, always terminated; the
//   return value is the number of characters copied (0 when count is 0: nothing is written).
// Enumerating sections or keys (a null section or key) is not offered: it yields 0 and an empty
// buffer. Thread-safe: reads the file on each call, keeps no state.
#pragma once

namespace platform {

unsigned getPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                 wchar_t* buffer, unsigned count, const wchar_t* fileName);

}  // namespace platform
