// The launcher's two-letter language code for the store client's UI language name. Thread-safe.
#pragma once

#include <string>

namespace client {

// Exact, case-sensitive match ("koreana" -> "KR", "brazillian" -> "PT" ...); any other name -> "EN".
std::string steamLanguageToCode(const std::string& steam_language);

}  // namespace client
