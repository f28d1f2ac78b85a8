// Decoder of the DATA value of "config.ini": the first 8 characters are the key, the rest is the
// settings text, substituted with the repeated key over a 63-character alphabet (letters, digits
// and the blank in a deployment-specific order) and then base64-encoded.
//
// The alphabet is deployment data, never built in: the start-up function initLauncherEnvironment
// (LauncherStartup.h) installs it with setSettingsAlphabet before the settings are first read (or
// a test passes its own). Without a valid alphabet no DATA value can be decoded. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

constexpr size_t kSettingsKeyLength = 8;
constexpr size_t kSettingsAlphabetLength = 63;

// True when alphabet holds 63 distinct characters, each a letter, a digit or the blank.
bool isValidSettingsAlphabet(std::string_view alphabet);

// The process-wide alphabet used when a caller gives none (empty until installed).
void setSettingsAlphabet(std::string alphabet);
std::string getSettingsAlphabet();

// Index of c in alphabet, or -1.
int alphabetIndex(std::string_view alphabet, char c);

// key repeated cyclically to length characters (empty for an empty key).
std::string repeatKey(std::string_view key, size_t length);

// Reverses the key substitution: a letter, digit or blank t becomes alphabet[(t + 63 - k) mod 63]
// (t and k being alphabet indexes of the text and key characters); other characters are copied.
// Nothing when the alphabet is invalid, the key is shorter than the text or a key character at a
// substituted position is not in the alphabet.
std::optional<std::string> substituteWithKey(std::string_view alphabet, std::string_view text,
                                             std::string_view repeatedKey);

// Standard base64, stopping at the first '=' or the first character outside the alphabet; a last
// group of 2 or 3 characters yields 1 or 2 bytes (a lone last character yields nothing).
std::string decodeBase64(std::string_view text);

// The whole decoder: data = key (8 characters) + encoded text. Nothing when data is too short to
// hold a key and some text, or the substitution cannot be undone. The result is the INI text.
std::optional<std::string> settingsBlobDecoder(std::string_view alphabet, std::string_view data);
