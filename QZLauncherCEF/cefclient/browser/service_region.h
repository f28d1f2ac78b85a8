// The decisions of the server choice and the region refresh, apart from the downloads they lead
// to: the resource-file code of a client language, the service type a stored server name stands
// for, the region's service type from the NA service file's trade-market address, and reading the
// two values the refresh needs from "service.ini". Pure functions (the reader reads one file);
// any thread.
#pragma once

#include <filesystem>
#include <string>

namespace client {

// The file the selected server's name is kept in (current folder).
inline constexpr char kRegionFileName[] = "region";
// The service file the region refresh reads (current folder).
inline constexpr char kServiceIniFileName[] = "service.ini";

// Server code of a client language's resource file ("KOR" for resource type 1, ...; the server
// file is the code + "_Resource.ini"), or null for a resource type without one.
const char* ResourceFileCodeOf(int resource_type);

// ASCII letters a to z become A to Z; other bytes stay.
std::string UpperAscii(std::string text);

// Whether a server name from the page may become a service type: letters, digits, '_' and '-'
// only (the rule the patch engine applies before a type becomes part of an address).
bool IsServerName(const std::string& server);

// The service type the NA refresh fetches, from the service type and its "viewTradeMarketUrl":
// - a type with neither "ALPHA" nor "BETA": the address's part before the first "-", without its
//   first 8 characters (the scheme "https://") when it has 9 or more, upper-cased, if "NA" or "EU";
// - a type with "ALPHA" or "BETA": the part after the first "-" up to the next, upper-cased, if
//   "NA" or "EU";
// - "NA" otherwise.
std::string NaServiceTypeOf(const std::string& service_type, const std::string& trade_market_url);

// Reads `file` as an INI document: `type` = [SERVICE] "TYPE" (default `type_default`) and `value`
// = [type] `key` (default `value_default`). False when the file cannot be opened or parsed.
bool ReadServiceTypeValue(const std::filesystem::path& file, const char* type_default, const char* key,
                          const char* value_default, std::string& type, std::string& value);

}  // namespace client
