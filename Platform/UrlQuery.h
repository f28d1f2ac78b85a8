// URL query texts, as a browser and an OAuth provider write them: percent-encoding of values put
// into a URL, and reading the name=value pairs of a URL's query (or of a request target such as
// "/path?code=...&state=..."). Thread-safe: stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Every byte outside RFC 3986's unreserved set (letters, digits, "-._~") as %XX (upper-case hex),
// so that the text is one value of a query whatever it holds ('&', '=', '#', '?', blanks, ...).
std::string percentEncode(std::string_view text);
// %XX sequences decoded and '+' read as a blank (form encoding); a '%' not followed by two hex
// digits is kept as it is.
std::string percentDecode(std::string_view text);

// The query of a URL or request target: the text after the first '?' up to any '#'; empty when
// there is none.
std::string_view urlQuery(std::string_view url);
// The name=value pairs of a query in their order, both decoded; a piece without '=' has an empty
// value; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);
// The value of the first pair named `name`; nothing when the query has none.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

}  // namespace platform
