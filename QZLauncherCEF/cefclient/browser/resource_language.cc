/*
 * Reads and writes the launcher's resource language code, in "Resource.ini" and in the game
 * options.
 */
#include "QZLauncherCEF/cefclient/browser/resource_language.h"

#include <cstdio>
#include <string>

#include "QZLauncherCEF/environment/GameOption.h"

namespace client {

std::string ReadResourceLanguage() {
  std::FILE* file = std::fopen("Resource.ini", "r");
  if (!file) return "EN";
  char buffer[256];
  // At most 255 bytes are read; the string takes the byte count, so no terminator is needed.
  const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  const std::string text(buffer, read);

  const std::size_t first_end = text.find('\n');
  if (first_end == std::string::npos) return {};  // fewer than two lines
  const std::size_t second_end = text.find('\n', first_end + 1);
  // When there is no third line end, the second line runs to the end of the text read.
  std::string line = text.substr(first_end + 1, second_end == std::string::npos ? std::string::npos
                                                                                : second_end - first_end - 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written with CR LF line ends
  if (line.size() < 6) return "KR";
  const std::size_t open = line.find('_');
  if (open == std::string::npos) return "KR";
  const std::size_t close = line.find('_', open + 1);
  // "RES = _EN_" has '_' at 6 and 9, which gives "EN"; with no second '_' the piece runs to the
  // end of the line.
  const std::string piece = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  return piece.size() < 2 ? "KR" : piece;
}

void ApplyResourceLanguage(const std::string& code) {
  GameOption* options = GameOption::getInstance();
  options->setLauncherResourceType(code);
  // Writes the "_<code>_" form that ReadResourceLanguage takes its piece from.
  options->writeResourceIni(("_" + code + "_").c_str());
}

}  // namespace client
