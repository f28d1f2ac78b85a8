/*
 * Reads the user's environment and machine for the launcher's start. The country is cut from the
 * locale name taken from LC_ALL or LANG. The hardware address is formatted from the platform's
 * default-route lookup. Start-up log files are deleted from a folder, and text is split at a
 * separator. The functions keep no state; getUserCountryCode chains getUserLocaleNameA,
 * CountryOfLocaleName and a UTF-8 to wide conversion.
 */
#include "QZLauncherCEF/cefclient/browser/window_init_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/MachineInfo.h"
#include "Platform/TextCodec.h"

namespace client {

std::string CountryOfLocaleName(const std::string& locale_name) {
  const size_t underscore = locale_name.find('_');
  if (underscore == std::string::npos) return std::string();
  std::string country;
  // Copies from just after the first underscore until '.' (the codeset) or '@' (the modifier),
  // stopping at 100 characters; "pt_br.UTF-8" gives "BR" and "en_US@x" gives "US".
  for (size_t i = underscore + 1; i < locale_name.size() && country.size() < 100; ++i) {
    const char c = locale_name[i];
    if (c == '.' || c == '@') break;
    country.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return country;
}

std::string getUserLocaleNameA() {
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so LC_ALL="" falls through to LANG.
    if (value && *value) return value;
  }
  return std::string();
}

std::string getUserCountryCodeA() { return CountryOfLocaleName(getUserLocaleNameA()); }

std::wstring getUserCountryCode() { return platform::utf8ToWide(getUserCountryCodeA()); }

bool getMacAddress(std::wstring& out) {
  const std::optional<platform::MacAddress> mac = platform::readDefaultRouteMacAddress();
  if (!mac) return true;
  wchar_t text[32];
  std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%02X-%02X-%02X-%02X-%02X-%02X", (*mac)[0], (*mac)[1],
                (*mac)[2], (*mac)[3], (*mac)[4], (*mac)[5]);
  out = text;
  return true;
}

void deleteStartupLogs(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  for (const auto& entry : it) {
    // Only the entry's own name decides: a folder path that happens to contain the mark must not
    // make every file in it go.
    if (entry.path().filename().string().find("StartupLog_") == std::string::npos) continue;
    std::error_code status_error;
    // symlink_status does not follow links, so a link whose name carries the mark is removed
    // itself while a real folder is skipped.
    if (entry.symlink_status(status_error).type() == std::filesystem::file_type::directory) continue;
    std::filesystem::remove(entry.path(), status_error);
  }
}

std::vector<std::string> splitText(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) return {text};
  size_t start = 0;
  // Each match ends a piece and the search resumes after the separator: "a,,b" with "," gives "a",
  // "", "b", and a trailing separator adds a final empty piece.
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    pieces.push_back(text.substr(start, at - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace client
