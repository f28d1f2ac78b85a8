#include "QZLauncherCEF/environment/PatchUiTexts.h"

#include <rapidjson/document.h>

#include <stdexcept>

#include "Platform/TextCodec.h"

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string decodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd length");
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigitValue(hex[i]);
    const int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) throw std::invalid_argument("invalid hex digit");
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

namespace {

bool looksLikeUpperHex(std::string_view content) {
  constexpr size_t kTested = 10;
  if (content.size() < kTested) return false;
  for (size_t i = 0; i < kTested; ++i) {
    if (!isUpperHexDigit(content[i])) return false;
  }
  return true;
}

}  // namespace

void PatchUiTexts::clear() {
  _hasMembers = false;
  _keys.clear();
  _languages.clear();
}

bool PatchUiTexts::parse(std::string_view content) {
  clear();
  std::string json;
  if (looksLikeUpperHex(content)) {
    try {
      json = decodeHex(content);
    } catch (const std::invalid_argument&) {
      return false;
    }
  } else {
    json.assign(content);
  }

  // Parsed by its length, never up to a terminating zero: the encoding check reads the rest of a
  // multi-byte sequence without looking for the end, so a file that stops inside one would be
  // read past its end otherwise. A byte-order mark, an embedded NUL in a text or invalid UTF-8
  // anywhere makes the parse fail (texts then come from "config.ini"). The bounded stream skips a
  // leading byte-order mark, each of its three bytes on its own; none of them can start a JSON
  // text, so such a file is refused here. The iterative parser keeps its state on the heap, so no
  // nesting depth can exhaust the stack (the document's allocator frees it without recursion too).
  if (!json.empty()) {
    const unsigned char first = static_cast<unsigned char>(json.front());
    if (first == 0xEF || first == 0xBB || first == 0xBF) return false;
  }
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) return false;
  if (!doc.IsObject() || doc.MemberCount() == 0) return true;

  _hasMembers = true;
  for (auto member = doc.MemberBegin(); member != doc.MemberEnd(); ++member) {
    const std::string name(member->name.GetString(), member->name.GetStringLength());
    if (name == "String" && member->value.IsArray() && _keys.empty()) {
      for (const auto& element : member->value.GetArray()) {
        _keys.push_back(element.IsString() ? std::string(element.GetString(), element.GetStringLength())
                                           : std::string());
      }
    }
    if (!member->value.IsObject() || _languages.count(name)) continue;  // first member of a name wins
    Texts& texts = _languages[name];
    for (auto text = member->value.MemberBegin(); text != member->value.MemberEnd(); ++text) {
      std::optional<std::string> value;
      if (text->value.IsString()) value.emplace(text->value.GetString(), text->value.GetStringLength());
      texts.emplace(std::string(text->name.GetString(), text->name.GetStringLength()), std::move(value));
    }
  }
  return true;
}

std::optional<std::wstring> PatchUiTexts::lookup(const std::string& language, int id) const {
  const Texts* texts = nullptr;
  auto it = _languages.find(language);
  if (it != _languages.end() && !it->second.empty()) texts = &it->second;
  if (!texts) {
    it = _languages.find(kFallbackUiLanguage);
    if (it != _languages.end() && !it->second.empty()) texts = &it->second;
  }
  if (!texts || id < 0 || static_cast<size_t>(id) >= _keys.size() || _keys[id].empty()) return std::nullopt;
  const auto text = texts->find(_keys[id]);
  if (text == texts->end() || !text->second) return std::nullopt;
  return platform::utf8ToWide(*text->second);
}
