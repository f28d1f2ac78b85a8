/*
 * Implements the log-text cleaners. redact copies the input and strips user information at the
 * start of the text, then after every "://". stripUserInfo scans to the end of the authority,
 * erases everything up to and including its last '@', and answers where the shortened authority
 * ends. dropAuthorizationHeaders copies lines with their terminators, skipping those whose header
 * name matches case-insensitively. escapeControlChars writes C0, DEL and C1 characters as \xNN.
 */
#include "Platform/LogText.h"

#include <cstdint>
#include <cwchar>

namespace platform {
namespace {

// Ends the authority part of a URL (where user information could stand).
template <typename Char>
bool endsAuthority(Char c) {
  switch (c) {
    case '/': case '?': case '#': case ' ': case '\t': case '\r': case '\n': case '\'': case '"': case '<': case '>':
    case '`':
      return true;
    default:
      return false;
  }
}

// Removes "userinfo@" from the authority that starts at `start`; answers where scanning goes on.
template <typename String>
size_t stripUserInfo(String& text, size_t start) {
  size_t end = start;
  while (end < text.size() && !endsAuthority(text[end])) ++end;
  // The last '@' before the authority end counts. For "a:b@c@host/", end is 10 and at is 5, so six
  // characters are erased, leaving "host/". An '@' found before start belongs to earlier text and
  // is ignored.
  const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (end == start || at == String::npos || at < start) return end;
  text.erase(start, at + 1 - start);
  // The old end is shifted back by the erased length, here 10 - 6 = 4, which is the '/' in
  // "host/".
  return end - (at + 1 - start);
}

template <typename String, typename View>
String redact(View input) {
  String text(input);
  // An address without a scheme: its user information would come first.
  stripUserInfo(text, 0);
  size_t pos = 0;
  using Char = typename String::value_type;
  const Char separator[] = {':', '/', '/', 0};
  while ((pos = text.find(separator, pos)) != String::npos) pos = stripUserInfo(text, pos + 3);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isAuthorizationLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return equalsIgnoringCase(name, "authorization") || equalsIgnoringCase(name, "proxy-authorization");
}

}  // namespace

std::string redactUrlCredentials(std::string_view text) { return redact<std::string>(text); }
std::wstring redactUrlCredentials(std::wstring_view text) { return redact<std::wstring>(text); }

std::string dropAuthorizationHeaders(std::string_view headers) {
  std::string out;
  out.reserve(headers.size());
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    // end points past the newline, so kept lines keep their own terminators, and a last line
    // without one runs to the end.
    end = end == std::string_view::npos ? headers.size() : end + 1;
    const std::string_view line = headers.substr(start, end - start);
    if (!isAuthorizationLine(line)) out.append(line);
    start = end;
  }
  return out;
}

std::wstring escapeControlChars(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      wchar_t escaped[8];
      // The escape is four characters plus the terminator, which fits in 8.
      std::swprintf(escaped, 8, L"\\x%02X", static_cast<unsigned>(code));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace platform
