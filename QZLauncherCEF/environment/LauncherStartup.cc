#include "QZLauncherCEF/environment/LauncherStartup.h"

#include <string_view>
#include <system_error>

#include "Platform/ExecutablePath.h"
#include "Platform/TextCodec.h"
#include "Platform/TextFile.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/SettingsBlobDecoder.h"

namespace {

// The first line of the file, without a UTF-8 byte-order mark and its line end. The blank belongs
// to the alphabet, so nothing else is trimmed.
std::string firstLine(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::wstring initLauncherEnvironment(const std::filesystem::path& executableFolder,
                                     const std::filesystem::path& currentFolder) {
  std::error_code ec;
  const std::filesystem::path exe = executableFolder.empty() ? platform::getExecutableFolder() : executableFolder;
  const std::filesystem::path cwd = currentFolder.empty() ? std::filesystem::current_path(ec) : currentFolder;

  setSettingsAlphabet("");
  const std::filesystem::path file = locateSettingsFile(exe, cwd, kSettingsAlphabetFileName);
  if (file.empty()) return {};
  std::string content;
  if (!platform::readWholeFile(file, content)) return platform::utf8ToWide(file.string()) + L": cannot be read";
  std::string alphabet = firstLine(content);
  if (!isValidSettingsAlphabet(alphabet)) {
    // The content is not shown: it is the deployment's alphabet, or close to it.
    return platform::utf8ToWide(file.string()) +
           L": not a settings alphabet (one line of 63 distinct letters, digits and the blank)";
  }
  setSettingsAlphabet(std::move(alphabet));
  return {};
}
