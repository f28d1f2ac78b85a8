// "Resource.ini" as a server or a damaged folder may leave it, read and written the ways the
// launcher does: the input's first part is the file, the first byte of the second part picks the
// language the page chooses. After the choice, the options, the settings and the shell read the
// file's language as that choice, or the file is left exactly as it was (a file the reader cannot
// take is refused). The writer alone, on the same bytes, must find its value again in what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "Platform/PrivateProfile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/resource_language.h"
#include "QZLauncherCEF/environment/RegionCodes.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzLauncher.h"

namespace {

std::string readBack(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzfuzz::InstalledLauncher* launcher =
      new qzfuzz::InstalledLauncher("fuzz-resource", "[CONFIG]\nTITLE=CINDERFIELD\nCOUNTRY=NA\nLANGUAGE=XX\n");
  const auto parts = qzfuzz::splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string before(parts[0]);
  const auto& codes = getResourceRegionCodes();
  const std::size_t pick = parts.size() > 1 && !parts[1].empty() ? static_cast<unsigned char>(parts[1][0]) : 7;
  const std::string code = codes[pick % (codes.size() - 1)].narrow;  // the last entry only ends the table

  const std::filesystem::path file = launcher->game() / "Resource.ini";
  std::string text = before;
  std::string error;
  if (platform::setPrivateProfileText(text, "SERVICE", "RES", code, &error)) {
    qztest::writeFile(file, text);
    const auto found = platform::PrivateProfile::load(file.wstring().c_str()).find(L"SERVICE", L"RES");
    if (!found || *found != platform::utf8ToWide(code)) std::abort();
  } else if (text != before) {
    std::abort();
  }

  qztest::writeFile(file, before);
  launcher->config().setLanguage(L"XX");
  GameOption& options = launcher->options();
  options.readResourceType();
  client::ReadResourceLanguage();
  options.writeResourceIni(code.c_str());
  const std::string after = readBack(file);
  if (after == before && launcher->config().getLanguage() == L"XX") return 0;  // refused, or already so
  std::string language = code;
  std::erase(language, '_');
  if (options.readResourceType() != resourceTypeOfRegionCode(platform::utf8ToWide(code)) ||
      launcher->config().getLanguage() != platform::utf8ToWide(language)) {
    std::abort();
  }
  return 0;
}
