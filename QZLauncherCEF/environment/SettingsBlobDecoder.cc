/*
 * Decodes the DATA blob in a fixed order: the key substitution is undone first, then the result is
 * base64-decoded. The alphabet is a process-wide string behind a mutex and is stored without
 * checks; substituteWithKey validates it, so an empty or bad alphabet makes every decode return
 * nothing.
 */
#include "QZLauncherCEF/environment/SettingsBlobDecoder.h"

#include <cctype>
#include <mutex>

namespace {

std::mutex g_alphabetMutex;
std::string g_alphabet;  // guarded by g_alphabetMutex

bool isSubstituted(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isalnum(u) || c == ' ');
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool isValidSettingsAlphabet(std::string_view alphabet) {
  if (alphabet.size() != kSettingsAlphabetLength) return false;
  // Indexed by unsigned byte, so a repeated character fails the check; without this,
  // alphabetIndex, which returns the first match, would give ambiguous indexes.
  bool seen[256] = {};
  for (char c : alphabet) {
    const auto u = static_cast<unsigned char>(c);
    if (!isSubstituted(c) || seen[u]) return false;
    seen[u] = true;
  }
  return true;
}

void setSettingsAlphabet(std::string alphabet) {
  std::lock_guard<std::mutex> lock(g_alphabetMutex);
  g_alphabet = std::move(alphabet);
}

std::string getSettingsAlphabet() {
  std::lock_guard<std::mutex> lock(g_alphabetMutex);
  return g_alphabet;
}

int alphabetIndex(std::string_view alphabet, char c) {
  const auto pos = alphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

std::string repeatKey(std::string_view key, size_t length) {
  std::string out;
  if (key.empty()) return out;
  out.reserve(length);
  // Example: key "ABCDEFGH" with length 10 gives "ABCDEFGHAB".
  for (size_t i = 0; i < length; ++i) out.push_back(key[i % key.size()]);
  return out;
}

std::optional<std::string> substituteWithKey(std::string_view alphabet, std::string_view text,
                                             std::string_view repeatedKey) {
  if (!isValidSettingsAlphabet(alphabet) || repeatedKey.size() < text.size()) return std::nullopt;
  constexpr int n = static_cast<int>(kSettingsAlphabetLength);
  std::string out(text);
  for (size_t i = 0; i < text.size(); ++i) {
    // Characters outside the substituted set, such as '+', '/' and '=', pass through, and the key
    // character at their position is never checked.
    if (!isSubstituted(text[i])) continue;
    const int t = alphabetIndex(alphabet, text[i]);
    const int k = alphabetIndex(alphabet, repeatedKey[i]);
    if (t < 0 || k < 0) return std::nullopt;
    // Adding n keeps the sum non-negative: t = 5 and k = 9 give (5 + 63 - 9) % 63 = 59.
    out[i] = alphabet[static_cast<size_t>((t + n - k) % n)];
  }
  return out;
}

std::string decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned int group = 0;
  int count = 0;
  for (char c : text) {
    const int value = base64Value(c);
    if (value < 0) break;  // '=' or anything outside the alphabet ends the data
    group = (group << 6) | static_cast<unsigned int>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xFF));
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
      out.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      count = 0;
    }
  }
  // Two characters carry 12 bits, whose top 8 form one byte (group >> 4); three characters carry
  // 18 bits, giving two bytes (>> 10 and >> 2).
  if (count == 2) {
    out.push_back(static_cast<char>((group >> 4) & 0xFF));
  } else if (count == 3) {
    out.push_back(static_cast<char>((group >> 10) & 0xFF));
    out.push_back(static_cast<char>((group >> 2) & 0xFF));
  }
  return out;
}

std::optional<std::string> settingsBlobDecoder(std::string_view alphabet, std::string_view data) {
  // Exactly 8 characters leave no text and 9 leave one; the repeated key is built to the text's
  // length, so substituteWithKey's length check always passes here.
  if (data.size() <= kSettingsKeyLength) return std::nullopt;
  const auto key = data.substr(0, kSettingsKeyLength);
  const auto text = data.substr(kSettingsKeyLength);
  const auto substituted = substituteWithKey(alphabet, text, repeatKey(key, text.size()));
  if (!substituted) return std::nullopt;
  return decodeBase64(*substituted);
}
