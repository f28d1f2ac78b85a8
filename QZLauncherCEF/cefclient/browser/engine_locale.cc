/*
 * Picks the engine's locale, accept-language list and user agent from the switch or from the
 * user's locale, and turns a system locale name into a language tag.
 */
#include "QZLauncherCEF/cefclient/browser/engine_locale.h"

#include "QZLauncherCEF/cefclient/browser/window_init_util.h"

namespace client {

namespace {

constexpr char kFallbackLocaleTag[] = "en-US";
// Each part is at most this long, as the system's locale names are.
constexpr size_t kMaxPartLength = 100;

}  // namespace

EngineLocale ChooseEngineLocale(const std::string& language_switch, const std::string& user_locale, bool steam,
                                const std::string& title) {
  EngineLocale result;
  // A non-empty switch wins and leaves user_agent empty, so the engine keeps its own.
  if (!language_switch.empty()) {
    result.locale = language_switch;
    result.accept_language_list = language_switch;
    return result;
  }
  result.locale = user_locale;
  result.accept_language_list = user_locale;
  result.user_agent = steam ? "STONEMARROW-STEAM" : title;
  return result;
}

std::string LocaleTagOfLocaleName(const std::string& locale_name) {
  std::string language;
  for (char c : locale_name) {
    // The language is the text before the first '_', '.' or '@', lower-cased and cut at 100
    // characters: "EN_us.UTF-8" gives "en".
    if (c == '_' || c == '.' || c == '@' || language.size() == kMaxPartLength) break;
    language.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // An empty language, "c" or "posix" (after lower-casing, so "C" and "POSIX" too) returns "en-US"
  // without looking for a country.
  if (language.empty() || language == "c" || language == "posix") return kFallbackLocaleTag;
  const std::string country = CountryOfLocaleName(locale_name);
  // Without a country, the tag is the language alone.
  return country.empty() ? language : language + "-" + country;
}

std::string UserLocaleTag() { return LocaleTagOfLocaleName(getUserLocaleNameA()); }

}  // namespace client
