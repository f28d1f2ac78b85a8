#include "Platform/PrivateProfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/AtomicFileWriter.h"
#include "Platform/TextCodec.h"

namespace platform {
namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f'; }

std::wstring_view trim(std::wstring_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

wchar_t foldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring foldName(std::wstring_view name) {
  std::wstring folded(name);
  for (wchar_t& c : folded) c = foldAscii(c);
  return folded;
}

bool isUtf16(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE;
}

// A file's text: UTF-16LE after its mark, else UTF-8 without its mark.
std::wstring decodeFile(std::string_view bytes) {
  if (isUtf16(bytes)) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return utf16ToWide(units);
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return utf8ToWide(bytes);
}

bool readBytes(const std::string& fileName, std::string& bytes) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The stream's buffer throws on a read error (a folder at the name reads EISDIR).
    bytes.clear();
    return false;
  }
  return !in.bad();
}

std::wstring readWholeFile(const wchar_t* fileName) {
  std::string bytes;
  return readBytes(wideToUtf8(fileName), bytes) ? decodeFile(bytes) : std::wstring();
}

// ---- writing by the reader's rules (on the UTF-8 bytes; every rule's character is ASCII) ---------

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimBytes(std::string_view s) {
  while (!s.empty() && isBlankByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlankByte(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) { return foldName(utf8ToWide(a)) == foldName(utf8ToWide(b)); }

// The section a "[name" line opens (the name ends at ']' or the line's end), else nothing.
std::optional<std::string_view> sectionOfLine(std::string_view line) {
  line = trimBytes(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  return trimBytes(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
}

// A name the reader finds as given: not empty, no line break, no blank at either end, and none of
// the characters that end it ('=' for keys, ']' for sections) or start a comment or section.
bool isPlainName(std::string_view name, char terminator) {
  if (name.empty() || trimBytes(name) != name || name.front() == ';' || name.front() == '[') return false;
  return name.find_first_of(std::string("\r\n\0", 3) + terminator) == std::string_view::npos;
}

// A value the reader reads back as given: no line break, no blank at either end, no quotes it
// would take off.
bool isPlainValue(std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos || trimBytes(value) != value) return false;
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front());
}

// Whether the text holds a CR that does not end a line (one without its LF). The reader ends lines
// at LF only, so what follows such a CR is part of its line (a value, a header); other readers of
// the same file (the game's) may end the line there. Which line is which cannot be told, so such a
// file is never rewritten.
bool hasLoneCr(std::string_view text) {
  for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 == text.size() || text[cr + 1] != '\n') return true;
  }
  return false;
}

unsigned copyOut(std::wstring_view text, wchar_t* buffer, unsigned count) {
  if (!buffer || count == 0) return 0;
  const size_t n = text.size() < count - 1 ? text.size() : count - 1;
  text.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<unsigned>(n);
}

}  // namespace

unsigned getPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                 wchar_t* buffer, unsigned count, const wchar_t* fileName) {
  if (!section || !key) return copyOut(L"", buffer, count);
  return PrivateProfile::load(fileName).getString(section, key, defaultValue, buffer, count);
}

bool setPrivateProfileText(std::string& text, std::string_view section, std::string_view key,
                           std::string_view value, std::string* error) {
  const auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!isPlainName(section, ']') || !isPlainName(key, '=') || !isPlainValue(value)) {
    return fail("name or value cannot be stored");
  }
  if (isUtf16(text)) return fail("UTF-16 file");
  if (hasLoneCr(text)) return fail("a CR without LF: its lines may be read differently");

  // The lines as the reader walks them: the header of the first section of the name, then in that
  // section the first line of the key, whose value (after '=' and its blanks, before the line's
  // trailing blanks) is replaced.
  std::optional<size_t> headerEnd;               // the header line's end ('\n' or the text's end)
  std::optional<std::pair<size_t, size_t>> old;  // the key's value
  bool inSection = false;
  const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // the reader skips the mark
  for (size_t pos = start; pos < text.size() && !old;) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    const size_t lineStart = pos;
    pos = end + 1;
    const std::string_view trimmed = trimBytes(line);
    if (trimmed.empty() || trimmed.front() == ';') continue;
    if (const auto name = sectionOfLine(line)) {
      inSection = !headerEnd && sameName(*name, section);
      if (inSection) headerEnd = end;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos || !sameName(trimBytes(line.substr(0, eq)), key)) continue;
    size_t valueStart = lineStart + eq + 1;
    while (valueStart < end && isBlankByte(text[valueStart])) ++valueStart;
    size_t valueEnd = end;
    while (valueEnd > valueStart && isBlankByte(text[valueEnd - 1])) --valueEnd;
    old.emplace(valueStart, valueEnd);
  }

  std::string edited;
  if (old) {
    edited = text.substr(0, old->first) + std::string(value) + text.substr(old->second);
  } else if (headerEnd) {
    // After the header, with the header's own line end (CR LF or LF).
    const bool crlf = *headerEnd > 0 && text[*headerEnd - 1] == '\r';
    const std::string lineEnd = crlf ? "\r\n" : "\n";
    const size_t cut = crlf ? *headerEnd - 1 : *headerEnd;
    edited = text.substr(0, cut) + lineEnd + std::string(key) + " = " + std::string(value);
    edited += *headerEnd < text.size() ? text.substr(cut) : lineEnd;
  } else {
    edited = text;
    if (!edited.empty() && edited.back() != '\n') edited += '\n';
    edited += "[" + std::string(section) + "]\n" + std::string(key) + " = " + std::string(value) + "\n";
  }

  // What the reader makes of the result decides: anything else is refused, nothing written.
  const std::wstring wideSection = utf8ToWide(section), wideKey = utf8ToWide(key);
  const std::optional<std::wstring> found = PrivateProfile::parse(decodeFile(edited)).find(wideSection.c_str(), wideKey.c_str());
  if (!found || *found != utf8ToWide(value)) return fail("the reader would not find the value in this file");
  text = std::move(edited);
  return true;
}

bool writePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName, std::string* error) {
  std::string text;
  std::error_code ec;
  if (!readBytes(fileName, text) && std::filesystem::exists(fileName, ec)) {
    if (error) *error = "cannot read " + fileName;
    return false;
  }
  std::string why;
  if (!setPrivateProfileText(text, section, key, value, &why)) {
    if (error) *error = fileName + ": " + why;
    return false;
  }
  const int result = writeFileAtomically(fileName, text);
  if (result == 0) return true;
  if (error) *error = "cannot write " + fileName + ": " + std::strerror(result);
  return false;
}

PrivateProfile PrivateProfile::load(const wchar_t* fileName) {
  return fileName ? parse(readWholeFile(fileName)) : PrivateProfile();
}

PrivateProfile PrivateProfile::parse(std::wstring_view text) {
  PrivateProfile profile;
  Keys* section = nullptr;  // null outside a section and in a repeated one (only the first counts)
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(L'\n', pos);
    if (end == std::wstring_view::npos) end = text.size();
    const std::wstring_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == L';') continue;
    if (line.front() == L'[') {
      const size_t close = line.find(L']');
      const std::wstring_view name = trim(line.substr(1, close == std::wstring_view::npos ? line.npos : close - 1));
      const auto [it, inserted] = profile._sections.try_emplace(foldName(name));
      section = inserted ? &it->second : nullptr;
      continue;
    }
    if (!section) continue;
    const size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) continue;
    std::wstring_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    section->try_emplace(foldName(trim(line.substr(0, eq))), value);
  }
  return profile;
}

std::optional<std::wstring> PrivateProfile::find(const wchar_t* section, const wchar_t* key) const {
  if (!section || !key) return std::nullopt;
  const auto keys = _sections.find(foldName(trim(section)));
  if (keys == _sections.end()) return std::nullopt;
  const auto value = keys->second.find(foldName(trim(key)));
  if (value == keys->second.end()) return std::nullopt;
  return value->second;
}

unsigned PrivateProfile::getString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                   wchar_t* buffer, unsigned count) const {
  if (!section || !key) return copyOut(L"", buffer, count);
  if (const std::optional<std::wstring> value = find(section, key)) return copyOut(*value, buffer, count);
  std::wstring_view fallback = defaultValue ? std::wstring_view(defaultValue) : std::wstring_view();
  while (!fallback.empty() && isBlank(fallback.back())) fallback.remove_suffix(1);
  return copyOut(fallback, buffer, count);
}

}  // namespace platform
