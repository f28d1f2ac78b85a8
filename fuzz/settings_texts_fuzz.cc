// The launcher environment's readers of outside text, over arbitrary file contents: the settings
// ("config.ini" with its DATA value, "PatchUI.json" plain or hex, "qa_test.txt", "Resource.ini"),
// the option files ("GameOption.txt", "GameOptionLauncher.txt", "EventLog.txt") and the page's
// option text. The input holds the texts in that order, separated by lines "----"; a missing
// part is a missing file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzLauncher.h"

namespace {

namespace fs = std::filesystem;

// The alphabet the seeds' DATA values are encoded with.
const std::string kAlphabet = "qwertyuiopASDFGHJKLzxcvbnm 0123456789MNBVCXZlkjhgfdsaPOIUYTREWQ";

struct Folders {
  fs::path root, exe, cwd, options;
};

const Folders& folders() {
  static const Folders f = [] {
    Folders out;
    out.root = fs::absolute("fuzz-settings-" + std::to_string(::getpid()));
    out.exe = out.root / "bin";
    out.cwd = out.root / "game";
    fs::create_directories(out.exe);
    fs::create_directories(out.cwd);
    setenv("XDG_DOCUMENTS_DIR", (out.root / "docs").c_str(), 1);
    out.options = out.root / "docs" / "Stone Marrow";
    return out;
  }();
  return f;
}

void place(const fs::path& file, const std::vector<std::string_view>& parts, size_t index) {
  std::error_code ec;
  fs::remove(file, ec);
  if (index >= parts.size()) return;
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(parts[index].data(), 1, parts[index].size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Folders& f = folders();
  const auto parts = qzfuzz::splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  place(f.exe / "config.ini", parts, 0);
  place(f.exe / "PatchUI.json", parts, 1);
  place(f.cwd / "qa_test.txt", parts, 2);
  place(f.cwd / "Resource.ini", parts, 3);
  std::error_code ec;
  fs::create_directories(f.options, ec);
  place(f.options / GameOption::kGameOptionFile, parts, 4);
  place(f.options / GameOption::kLauncherOptionFile, parts, 5);
  place(f.options / GameOption::kEventLogFile, parts, 6);

  LauncherConfig::Options options;
  options.executableFolder = f.exe;
  options.currentFolder = f.cwd;
  options.prompt = std::make_shared<qzfuzz::SilentPrompt>();
  options.settingsAlphabet = kAlphabet;
  LauncherConfig config(options);
  config.getTitle();
  config.getConfigValueA("PATCH_URL", "");
  config.getQaValue(L"ignoreRunningGame");
  for (int id : {-1, 0, 1, 2, 79, 1000}) config.getUiString(id, L"default");

  GameOption::Options gameOptions;
  gameOptions.config = &config;
  gameOptions.machine = std::make_shared<qzfuzz::FixedMachine>();
  gameOptions.currentFolder = f.cwd;
  GameOption game(gameOptions);
  std::wstring document;
  game.buildOptionJson(document);
  if (parts.size() > 7) game.parseOptionJson(std::string(parts[7]));
  game.readResourceType();
  game.saveGameOption();
  return 0;
}
