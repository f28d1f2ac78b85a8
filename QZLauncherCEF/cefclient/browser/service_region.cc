/*
 * Makes the server-choice and region-refresh decisions from plain inputs: language resource codes,
 * server-name checks, the NA service type derived from a trade-market address, and two values read
 * from a service INI file. The functions share no state, and only ReadServiceTypeValue touches the
 * file system.
 */
#include "QZLauncherCEF/cefclient/browser/service_region.h"

#include <cstdio>
#include <memory>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/window_init_util.h"
#include "QZLauncherCEF/environment/SimpleIniA.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"

namespace client {

namespace {

// Length of "https://", dropped from the front of the trade-market address without comparing it.
constexpr size_t kSchemeLength = 8;
// Larger service files are not service files.
constexpr long kMaxServiceIniBytes = 1 << 20;

bool IsNaOrEu(const std::string& code) { return code == "NA" || code == "EU"; }

}  // namespace

// Resource types 4 and 9 both give "CHI". An unlisted type, such as 3 or 7, gives null, which
// callers must check before building a file name.
const char* ResourceFileCodeOf(int resource_type) {
  switch (resource_type) {
    case 1: return "KOR";
    case 2: return "ENG";
    case 4: return "CHI";
    case 5: return "RUS";
    case 6: return "FRA";
    case 8: return "SPA";
    case 9: return "CHI";
    case 11: return "POR";
    case 12: return "THA";
    case 13: return "IND";
    case 14: return "TUR";
    default: return nullptr;
  }
}

// Works byte by byte, so the bytes of multi-byte UTF-8 characters, all outside 'a' to 'z', stay
// unchanged.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The UTF-8 name is widened before the patcher's validator sees it.
bool IsServerName(const std::string& server) { return QZPatcherUtil::isValidServiceType(platform::utf8ToWide(server)); }

// For a non-test type, a first piece of ten characters loses its eight-character scheme and keeps
// two, so "eu" yields "EU". A first piece of eight characters or fewer is kept whole. For a test
// type with pieces {"x", "na", "y"}, the result is "NA" from the second piece.
std::string NaServiceTypeOf(const std::string& service_type, const std::string& trade_market_url) {
  const std::vector<std::string> pieces = splitText(trade_market_url, "-");
  const bool test_service =
      service_type.find("ALPHA") != std::string::npos || service_type.find("BETA") != std::string::npos;
  if (!test_service) {
    std::string first = pieces.front();
    if (first.size() > kSchemeLength) first.erase(0, kSchemeLength);
    if (!first.empty()) {
      first = UpperAscii(first);
      if (IsNaOrEu(first)) return first;
    }
  } else if (pieces.size() >= 2) {
    const std::string second = UpperAscii(pieces[1]);
    if (IsNaOrEu(second)) return second;
  }
  return "NA";
}

// Type and value are assigned only after a successful parse, so on any false return the outputs
// keep what the caller had.
bool ReadServiceTypeValue(const std::filesystem::path& file, const char* type_default, const char* key,
                          const char* value_default, std::string& type, std::string& value) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
    text.append(buffer, n);
    // Checked after each 4096-byte chunk, so a file just over 1,048,576 bytes fails.
    if (text.size() > static_cast<size_t>(kMaxServiceIniBytes)) return false;
  }
  if (std::ferror(in.get())) return false;
  CSimpleIniA ini(false, false, false);  // plain keys, no multi-line values
  if (ini.LoadData(text.data(), text.size()) < 0) return false;
  type = ini.GetValue("SERVICE", "TYPE", type_default);
  // The value's section is named by the type just read: TYPE=EU under [SERVICE] reads `key` from
  // [EU].
  value = ini.GetValue(type.c_str(), key, value_default);
  return true;
}

}  // namespace client
