// Helpers shared by the environment tests: a sandbox with an executable folder and a working
// folder, settings built over it, and a DATA encoder (the inverse of the settings decoder).
#pragma once

#include <memory>
#include <string>

#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/TempDir.h"

namespace envtest {

// A permutation of the letters, the digits and the blank, used as a test alphabet.
inline const std::string kTestAlphabet = "qwertyuiopASDFGHJKLzxcvbnm 0123456789MNBVCXZlkjhgfdsaPOIUYTREWQ";

struct Sandbox {
  qztest::TempDir dir;
  std::filesystem::path exe = dir / "bin";
  std::filesystem::path cwd = dir / "game";
  std::shared_ptr<qztest::ScriptedPrompt> prompt = std::make_shared<qztest::ScriptedPrompt>();

  Sandbox() {
    std::filesystem::create_directories(exe);
    std::filesystem::create_directories(cwd);
  }

  LauncherConfig::Options options(platform::TickSource* clock = nullptr) const {
    LauncherConfig::Options o;
    o.executableFolder = exe;
    o.currentFolder = cwd;
    o.prompt = prompt;
    o.tickSource = clock;
    o.settingsAlphabet = kTestAlphabet;
    return o;
  }

  std::unique_ptr<LauncherConfig> make(platform::TickSource* clock = nullptr) const {
    return std::make_unique<LauncherConfig>(options(clock));
  }
};

inline std::string encodeBase64(const std::string& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kDigits[(v >> s) & 63]);
  }
  if (bytes.size() - i == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

// key (8 alphabet characters) + the base64 text shifted forward by the repeated key.
inline std::string encodeSettingsBlob(const std::string& alphabet, const std::string& key, const std::string& ini) {
  const std::string b64 = encodeBase64(ini);
  std::string out = key;
  for (size_t i = 0; i < b64.size(); ++i) {
    const auto t = alphabet.find(b64[i]);
    if (t == std::string::npos) {
      out.push_back(b64[i]);
      continue;
    }
    const auto k = alphabet.find(key[i % key.size()]);
    out.push_back(alphabet[(t + k) % alphabet.size()]);
  }
  return out;
}

}  // namespace envtest
