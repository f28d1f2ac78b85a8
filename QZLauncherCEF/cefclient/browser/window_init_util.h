// Small environment helpers of the launcher window's start: the user's country, the machine's
// hardware address for the page, the cleanup of old start-up logs, and a text splitter.
// Thread-safe: no shared state.
#pragma once

#include <string>
#include <vector>

namespace client {

// The user's locale name as the environment gives it (LC_ALL, else LANG; e.g. "es_ES.UTF-8");
// empty when neither is set.
std::string getUserLocaleNameA();
// The two-letter country of the user's locale (LC_ALL, else LANG: "es_ES.UTF-8" gives "ES");
// empty when the locale names none ("C", "POSIX", unset). At most 100 characters.
std::string getUserCountryCodeA();
std::wstring getUserCountryCode();
// The country part of a locale name ("de_AT.UTF-8@euro" gives "AT"), upper-cased.
std::string CountryOfLocaleName(const std::string& locale_name);

// The hardware address of the interface that carries the default route, as
// "%02X-%02X-%02X-%02X-%02X-%02X". `out` is left unchanged when there is none. Always true (the
// false answer of an allocation failure cannot happen here).
bool getMacAddress(std::wstring& out);

// Deletes the files of `folder` whose names contain "StartupLog_" (the Foundation's start-up
// logs). Folders and other entries are left; a missing folder deletes nothing.
void deleteStartupLogs(const std::string& folder);

// Cuts `text` at every occurrence of `separator`; adjacent separators give an empty piece and the
// rest after the last one is the last piece. An empty separator, or one that does not occur, gives
// the whole text.
std::vector<std::string> splitText(const std::string& text, const std::string& separator);

}  // namespace client
