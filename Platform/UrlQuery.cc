/*
 * Percent-encodes and decodes query text and splits a query into decoded name/value pairs;
 * queryValue searches parseQuery's result in order.
 */
#include "Platform/UrlQuery.h"

namespace platform {

namespace {

// The digit's value, or -1 for a byte that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      // Byte by byte, so "a b&c" becomes "a%20b%26c" and a two-byte UTF-8 character becomes two
      // %XX.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a raw '+' is a blank; "%2B" still decodes to '+'.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view urlQuery(std::string_view url) {
  const size_t fragment = url.find('#');
  // The fragment is cut first, so a '?' after '#' starts no query: "a#b?c" gives empty. The result
  // views the caller's text.
  if (fragment != std::string_view::npos) url = url.substr(0, fragment);
  const size_t question = url.find('?');
  return question == std::string_view::npos ? std::string_view() : url.substr(question + 1);
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' splits: "a=b=c" is name "a" with value "b=c".
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(percentDecode(piece), std::string());
    } else {
      pairs.emplace_back(percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  for (auto& [key, value] : parseQuery(query)) {
    // Names compare after decoding, so "a%62" matches "ab"; a pair without '=' yields an empty
    // value, not nothing.
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

}  // namespace platform
