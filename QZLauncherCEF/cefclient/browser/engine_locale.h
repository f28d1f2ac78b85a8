// The browser engine's language and user agent at start-up. The switch "language" with a value
// sets the locale and the accept-language list to that value and leaves the engine's own user
// agent. Without it both come from the user's locale ("en-US"), and the user agent names the game:
// "STONEMARROW-STEAM" for a launch by the store client ("--steam"), else the settings' TITLE.
// Pure functions apart from UserLocaleTag, which reads the environment; any thread.
#pragma once

#include <string>

namespace client {

struct EngineLocale {
  std::string locale;
  std::string accept_language_list;
  std::string user_agent;  // empty: the engine's own
};

// `language_switch`: the value of "language" (empty when absent or without a value);
// `user_locale`: the user's language tag (UserLocaleTag); `title`: the settings' TITLE.
EngineLocale ChooseEngineLocale(const std::string& language_switch, const std::string& user_locale, bool steam,
                                const std::string& title);

// "<ISO 639 language>-<ISO 3166 country>" of a locale name: "en_US.UTF-8" gives "en-US", "ko_KR"
// gives "ko-KR", "de" gives "de". The C and POSIX locales, and no name at all, give "en-US", the
// language those locales speak.
std::string LocaleTagOfLocaleName(const std::string& locale_name);

// The tag of the user's locale (the same environment the launcher's country comes from).
std::string UserLocaleTag();

}  // namespace client
