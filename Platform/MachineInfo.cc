/*
 * Pure parsers for os-release, /proc/net/route and hardware-address text, built on shared helpers.
 * splitLines and splitFields cut text into string_views without copying it, and hexValue, isHex
 * and isZeroHex check the route table's hexadecimal columns.
 */
#include "Platform/MachineInfo.h"

#include <cctype>
#include <vector>

#include "Platform/TextFile.h"

namespace platform {
namespace {

// os-release values follow shell quoting: "double", 'single' or bare with backslash escapes.
std::string unquote(std::string_view value) {
  value = trimAsciiSpace(value);
  std::string out;
  char quote = 0;
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    quote = value.front();
    value.remove_prefix(1);
    // The closing quote is removed only when it matches the opening one; an unclosed quote keeps
    // the rest.
    if (!value.empty() && value.back() == quote) value.remove_suffix(1);
  }
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the next character kept, so "A\"B" inside double quotes gives
    // A"B; inside single quotes backslashes stay.
    if (value[i] == '\\' && quote != '\'' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // A final line without '\n' is still kept, and a trailing '\n' adds no empty line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isZeroHex(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    if (c != '0') return false;
  }
  return true;
}

bool isHex(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    if (hexValue(c) < 0) return false;
  }
  return true;
}

}  // namespace

std::string parseOsReleaseName(std::string_view osReleaseText) {
  std::string pretty, name, version;
  for (auto line : splitLines(osReleaseText)) {
    line = trimAsciiSpace(line);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = trimAsciiSpace(line.substr(0, eq));
    const auto value = unquote(line.substr(eq + 1));
    // A key repeated later overwrites the earlier value.
    if (key == "PRETTY_NAME") pretty = value;
    else if (key == "NAME") name = value;
    else if (key == "VERSION") version = value;
  }
  if (!pretty.empty()) return pretty;
  if (!name.empty() && !version.empty()) return name + " " + version;
  return name;
}

std::string parseDefaultRouteInterface(std::string_view procNetRouteText) {
  std::string anyGateway;
  bool header = true;
  for (auto line : splitLines(procNetRouteText)) {
    // The first line is always taken as the column header and skipped.
    if (header) {  // "Iface Destination Gateway Flags ..."
      header = false;
      continue;
    }
    const auto fields = splitFields(line);
    // Columns are Iface, Destination, Gateway; rows with too few fields or non-hex values are
    // ignored.
    if (fields.size() < 3 || !isHex(fields[1]) || !isHex(fields[2])) continue;
    if (isZeroHex(fields[2])) continue;  // no gateway on this route
    // A row such as "eth0 00000000 0102A8C0" returns at once; a gateway route to another
    // destination is only kept as the fallback.
    if (isZeroHex(fields[1])) return std::string(fields[0]);
    if (anyGateway.empty()) anyGateway = std::string(fields[0]);
  }
  return anyGateway;
}

std::optional<MacAddress> parseMacAddress(std::string_view text) {
  text = trimAsciiSpace(text);
  // 17 characters are six two-digit pairs plus five separators; ':' and '-' may be mixed.
  if (text.size() != 17) return std::nullopt;
  MacAddress mac{};
  bool allZero = true;
  for (size_t i = 0; i < 6; ++i) {
    const int high = hexValue(text[i * 3]);
    const int low = hexValue(text[i * 3 + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    if (i < 5 && text[i * 3 + 2] != ':' && text[i * 3 + 2] != '-') return std::nullopt;
    // For example, "1f" gives 1*16+15 = 31.
    mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    allZero = allZero && mac[i] == 0;
  }
  if (allZero) return std::nullopt;
  return mac;
}

}  // namespace platform
