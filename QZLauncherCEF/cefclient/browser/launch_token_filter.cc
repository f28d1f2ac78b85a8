/*
 * Hides a launch token in text in two passes. The first replaces every literal copy of the token,
 * its percent-encoded form and, for tokens that start with "_token", the part after the separator.
 * The second pass hides the value after each remaining "_token" word, up to a delimiter.
 */
#include "QZLauncherCEF/cefclient/browser/launch_token_filter.h"

#include "Platform/UrlQuery.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"

namespace client {

namespace {

constexpr std::string_view kTokenWord = "_token";
// Shorter texts are too common to replace without garbling the rest of the line.
constexpr size_t kMinSecretLength = 4;

void ReplaceAll(std::string& text, const std::string& needle) {
  // Needles shorter than 4 characters are skipped, so an empty needle never matches.
  if (needle.size() < kMinSecretLength) return;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
    text.replace(at, needle.size(), kHiddenToken);
    // The search resumes after the inserted text, so a replacement that contains the needle cannot
    // loop.
    at += sizeof(kHiddenToken) - 1;
  }
}

bool EndsParameter(char c) {
  return c == '&' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' ||
         c == '\'' || c == '<' || c == '>' || c == ')';
}

}  // namespace

std::string RedactLaunchToken(std::string_view text, const std::string& token) {
  std::string out(text);
  if (!token.empty()) {
    ReplaceAll(out, token);
    ReplaceAll(out, platform::percentEncode(token));
    // The secret part after "_token" and its separator, as a page may print it on its own.
    if (token.compare(0, kTokenWord.size(), kTokenWord) == 0 && token.size() > kTokenWord.size() + 1) {
      // "_token=abcd" gives "abcd"; the separator character itself is not checked.
      const std::string secret = token.substr(kTokenWord.size() + 1);
      ReplaceAll(out, secret);
      ReplaceAll(out, platform::percentEncode(secret));
    }
  }
  const std::string hidden_value = std::string("=") + kHiddenToken;
  for (size_t at = out.find(kTokenWord); at != std::string::npos; at = out.find(kTokenWord, at)) {
    const size_t start = at + kTokenWord.size();
    // Already hidden by the rules above.
    if (out.compare(start, hidden_value.size(), hidden_value) == 0 ||
        out.compare(start, sizeof(kHiddenToken) - 1, kHiddenToken) == 0) {
      at = start;
      continue;
    }
    size_t end = start;
    while (end < out.size() && !EndsParameter(out[end])) ++end;
    const bool has_equals = start < end && out[start] == '=';
    // A bare "_token=" or "_token&" has no value and stays as it is. "_token=abc&x" becomes
    // "_token=" plus the hidden text, followed by "&x".
    if (end > start + (has_equals ? 1 : 0)) {
      const std::string replacement = has_equals ? hidden_value : std::string(kHiddenToken);
      out.replace(start, end - start, replacement);
      end = start + replacement.size();
    }
    // The search resumes after the value, so the replacement is not matched again.
    at = end;
  }
  return out;
}

std::string RedactLaunchToken(std::string_view text) {
  // Uses the launch token held by the LauncherConfig singleton.
  return RedactLaunchToken(text, LauncherConfig::getInstance()->getLaunchToken());
}

std::string UrlWithoutQuery(std::string_view url) {
  // Cuts at the first '?' or '#'; a URL with neither is kept whole.
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace client
