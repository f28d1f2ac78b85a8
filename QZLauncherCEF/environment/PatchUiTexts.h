// The localised texts of "PatchUI.json": a top-level array "String" maps each text number to a key
// name, and one object per language code maps key names to UTF-8 texts; "EN" is the fallback
// language. The file may also be the upper-case hex form of that JSON text.
//
// A file that does not parse (odd or invalid hex, a byte-order mark, invalid UTF-8 anywhere) yields
// no texts at all; any other shape than the expected one (wrong member types, a negative or too
// large number) yields no text for the lookup; nothing, not even nesting of any depth, crashes. Not thread-safe by
// itself: LauncherConfig fills it once during construction and only reads it afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True for '0'-'9' and 'A'-'F'.
bool isUpperHexDigit(char c);
// 0-15 for '0'-'9', 'A'-'F', 'a'-'f'; -1 for anything else.
int hexDigitValue(char c);
// Two hex digits per byte, high digit first. Throws std::invalid_argument ("odd length",
// "invalid hex digit").
std::string decodeHex(std::string_view hex);

// The language whose texts stand in for those another language lacks.
inline constexpr char kFallbackUiLanguage[] = "EN";

class PatchUiTexts {
 public:
  // Replaces the texts with those of a file's content: the upper-case hex form (each of the first
  // 10 characters an upper-case hex digit) is decoded first. Returns true when the JSON parsed; on
  // any failure the texts are empty.
  bool parse(std::string_view content);

  // True when the document parsed to an object with at least one member.
  bool hasMembers() const { return _hasMembers; }

  // Text number id of language (the "EN" object when language has none or an empty one); nothing
  // when the number, the key or the text is missing.
  std::optional<std::wstring> lookup(const std::string& language, int id) const;

  void clear();

 private:
  // Every member of a language object; members that are not strings hold nothing.
  using Texts = std::map<std::string, std::optional<std::string>>;
  bool _hasMembers = false;
  std::vector<std::string> _keys;        // "String"; elements that are not strings stay empty
  std::map<std::string, Texts> _languages;  // every member that is an object
};
