/*
 * Implements the string helpers declared with the engine value types: extracting a URL's origin,
 * the http(s) test built on it, and parsing CSS colours into ARGB. OriginOf lowercases the scheme
 * and authority and drops credentials and default ports, so equal origins compare as equal
 * strings; IsWebUrl only inspects its result. ParseCssColor trims and lowercases once, then tries
 * the hex forms, then rgb()/rgba() using ParseByte and ParseAlpha for the parts, then the
 * named-colour table.
 */
#include "QZLauncherCEF/engine/EngineTypes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace engine {

namespace {

// Strips leading and trailing whitespace; the unsigned char cast keeps isspace defined for bytes
// above 127. All-space input gives an empty string.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One integer component 0..255 of rgb(); false for anything else.
bool ParseByte(const std::string& text, std::uint32_t& out) {
  const std::string t = Trim(text);
  // At most three digits, so atoi cannot overflow; "+12" and "1.5" fail the digit test.
  if (t.empty() || t.size() > 3) return false;
  if (!std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  const int value = std::atoi(t.c_str());
  if (value > 255) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// Alpha 0..1 as a decimal number.
bool ParseAlpha(const std::string& text, std::uint32_t& out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(t.c_str(), &end);
  // strtod must consume the whole trimmed text, and the negated range test also refuses NaN.
  if (end != t.c_str() + t.size() || !(value >= 0.0 && value <= 1.0)) return false;
  // Rounds to the nearest of 256 steps: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.
  out = static_cast<std::uint32_t>(value * 255.0 + 0.5);
  return true;
}

struct NamedColor {
  const char* name;
  std::uint32_t argb;
};

constexpr NamedColor kNamedColors[] = {
    {"black", 0xFF000000}, {"white", 0xFFFFFFFF},   {"red", 0xFFFF0000},
    {"lime", 0xFF00FF00},  {"green", 0xFF008000},   {"blue", 0xFF0000FF},
    {"yellow", 0xFFFFFF00}, {"cyan", 0xFF00FFFF},   {"aqua", 0xFF00FFFF},
    {"magenta", 0xFFFF00FF}, {"fuchsia", 0xFFFF00FF}, {"gray", 0xFF808080},
    {"grey", 0xFF808080},  {"silver", 0xFFC0C0C0},  {"maroon", 0xFF800000},
    {"navy", 0xFF000080},  {"olive", 0xFF808000},   {"purple", 0xFF800080},
    {"teal", 0xFF008080},  {"orange", 0xFFFFA500},  {"transparent", 0x00000000},
};

}  // namespace

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string OriginOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::string();
  const std::string scheme = LowerAscii(url.substr(0, colon));
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::string();
  }
  if (scheme == "file") return "file://";
  // Other schemes need "://" after the colon; "mailto:x" gives an empty origin.
  if (url.compare(colon, 3, "://") != 0) return std::string();
  const size_t host_start = colon + 3;
  size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string::npos) host_end = url.size();
  std::string authority = url.substr(host_start, host_end - host_start);
  // Credentials are not part of the origin.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return std::string();
  authority = LowerAscii(authority);
  // Default ports are dropped so that "https://h:443" and "https://h" are one origin.
  const size_t port_colon = authority.rfind(':');
  if (port_colon != std::string::npos && authority.find(']', port_colon) == std::string::npos) {
    const std::string port = authority.substr(port_colon + 1);
    if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80") || port.empty()) {
      authority.resize(port_colon);
    }
  }
  return scheme + "://" + authority;
}

bool IsWebUrl(const std::string& url) {
  const std::string origin = OriginOf(url);
  for (const char* scheme : {"http://", "https://"}) {
    const std::string prefix(scheme);
    // Strictly longer than the prefix means a non-empty host follows.
    if (origin.size() > prefix.size() && origin.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool ParseCssColor(const std::string& input, std::uint32_t& argb) {
  const std::string text = LowerAscii(Trim(input));
  if (text.empty()) return false;
  if (text[0] == '#') {
    const std::string hex = text.substr(1);
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; })) return false;
    // Each short-form digit is doubled by multiplying by 17 and shifted into red, green and blue
    // in turn: "#f80" gives 0xFFFF8800.
    if (hex.size() == 3) {
      std::uint32_t value = 0xFF000000;
      for (int i = 0; i < 3; ++i) {
        const std::uint32_t d = static_cast<std::uint32_t>(HexDigit(hex[i]));
        value |= (d * 17) << (16 - 8 * i);
      }
      argb = value;
      return true;
    }
    if (hex.size() == 6) {
      argb = 0xFF000000 | static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
      return true;
    }
    return false;
  }
  const bool is_rgba = text.rfind("rgba(", 0) == 0;
  if (is_rgba || text.rfind("rgb(", 0) == 0) {
    if (text.back() != ')') return false;
    const size_t open = text.find('(');
    // Takes what lies between the first '(' and the final ')'; splitting on commas must then give
    // exactly three parts, or four for rgba, so "rgb()" yields one empty part and fails.
    std::string inner = text.substr(open + 1, text.size() - open - 2);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = inner.find(',', start)) != std::string::npos; start = comma + 1) {
      parts.push_back(inner.substr(start, comma - start));
    }
    parts.push_back(inner.substr(start));
    if (parts.size() != (is_rgba ? 4u : 3u)) return false;
    std::uint32_t r, g, b, a = 255;
    if (!ParseByte(parts[0], r) || !ParseByte(parts[1], g) || !ParseByte(parts[2], b)) return false;
    if (is_rgba && !ParseAlpha(parts[3], a)) return false;
    // Alpha stays 255 for rgb(); "rgba(255,0,0,0.5)" packs to 0x80FF0000.
    argb = (a << 24) | (r << 16) | (g << 8) | b;
    return true;
  }
  for (const auto& named : kNamedColors) {
    if (text == named.name) {
      argb = named.argb;
      return true;
    }
  }
  return false;
}

}  // namespace engine
