#include "Platform/PrivateProfile.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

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

std::wstring readWholeFile(const wchar_t* fileName) {
  std::ifstream in(wideToUtf8(fileName), std::ios::binary);
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return utf16ToWide(units);
  }
  std::string_view text(bytes);
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return utf8ToWide(text);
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
