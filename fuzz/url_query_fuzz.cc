// The URL query helpers over arbitrary text (a redirect's request target, a page address): the
// query's pairs, a named value, and percent-encoding, which must survive decoding unchanged and
// never carry a character that ends or splits a query value.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UrlQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view query = platform::urlQuery(text);
  if (query.find('#') != std::string_view::npos) std::abort();
  const auto pairs = platform::parseQuery(query);
  // Each lookup reads the whole query again: the first pairs are enough to compare.
  for (size_t i = 0; i < pairs.size() && i < 16; ++i) {
    size_t first = 0;
    while (pairs[first].first != pairs[i].first) ++first;
    if (platform::queryValue(query, pairs[i].first) != pairs[first].second) std::abort();
  }

  // Only unreserved characters and %XX (upper-case hex) in an encoded text.
  const std::string encoded = platform::percentEncode(text);
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') continue;
    if (c != '%' || i + 2 >= encoded.size() || !std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(encoded[i + 2])) || std::islower(static_cast<unsigned char>(encoded[i + 1])) ||
        std::islower(static_cast<unsigned char>(encoded[i + 2]))) {
      std::abort();
    }
    i += 2;
  }
  if (platform::percentDecode(encoded) != text) std::abort();
  // A value put into a query reads back as itself, whatever it holds.
  const std::string target = "/cb?x=1&state=" + encoded + "&code=" + encoded + "#frag";
  const std::optional<std::string> state = platform::queryValue(platform::urlQuery(target), "state");
  if (!state || *state != text) std::abort();
  return 0;
}
