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
// buffer.
//
// Writing follows the same rules, so that what is written is what the reader finds:
// setPrivateProfileText changes the value of the key the reader finds (the first [section] and its
// first key, matched as above) in place, keeping every other byte of the file; without that key it
// adds "key = value" right after the section's header line; without the section it adds the section
// at the end. It refuses (false, `error` says why) a file it cannot change safely: a UTF-16 file, a
// file with a CR that does not end a line (a CR without LF: this reader ends lines at LF only,
// others may end one there, so which bytes are the value cannot be told), a name or value the
// reader would not read back as given (a CR, LF or NUL in it), or a result in which the reader
// does not find the value (then nothing may be written). It never drops a byte it does not change.
// getPrivateProfileString reads the file on each call. A reader of many keys loads the file once
// into a PrivateProfile and looks the keys up in memory by the same rules.
// Thread-safe: getPrivateProfileString keeps no state; a PrivateProfile is immutable once loaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

unsigned getPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                 wchar_t* buffer, unsigned count, const wchar_t* fileName);

// Changes `text` (a file's bytes) as described above; on failure `text` is unchanged. Names and
// the value are UTF-8.
bool setPrivateProfileText(std::string& text, std::string_view section, std::string_view key,
                           std::string_view value, std::string* error);

// setPrivateProfileText on the file (missing: created), replaced atomically. False with `error`
// when the file cannot be read, is refused, or cannot be written; the file is then unchanged.
bool writePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName, std::string* error);

class PrivateProfile {
 public:
  PrivateProfile() = default;  // no sections: every lookup yields its default

  // The file's sections and keys; empty when it is missing or unreadable.
  static PrivateProfile load(const wchar_t* fileName);
  static PrivateProfile parse(std::wstring_view text);

  // The value of [section] key, or nothing when it is absent (also for a null section or key).
  std::optional<std::wstring> find(const wchar_t* section, const wchar_t* key) const;

  // getPrivateProfileString over the loaded file.
  unsigned getString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                     unsigned count) const;

 private:
  // Section and key names folded to ASCII lower case; the first section and key of a name win.
  using Keys = std::unordered_map<std::wstring, std::wstring>;
  std::unordered_map<std::wstring, Keys> _sections;
};

}  // namespace platform
