/*
 * Maps a store client UI language name to the launcher's two-letter code by a linear scan of a
 * fixed table, falling back to English.
 */
#include "QZLauncherCEF/cefclient/browser/steam_language.h"

#include <string_view>

namespace client {

std::string steamLanguageToCode(const std::string& steam_language) {
  struct Entry {
    std::string_view name;
    const char* code;
  };
  // "brazillian" is the client's own spelling.
  static constexpr Entry kTable[] = {
      {"koreana", "KR"},  {"russian", "RU"}, {"french", "FR"},     {"german", "DE"},     {"spanish", "SP"},
      {"latam", "SP"},    {"japanese", "JP"}, {"polish", "PL"},    {"portuguese", "PT"}, {"brazillian", "PT"},
      {"turkish", "TR"},  {"thai", "TH"},    {"schinese", "CH"},   {"tchinese", "TW"},
  };
  for (const Entry& entry : kTable) {
    // Exact comparison: "latam" gives "SP", while "Russian" matches nothing and ends at "EN".
    if (entry.name == steam_language) return entry.code;
  }
  return "EN";
}

}  // namespace client
