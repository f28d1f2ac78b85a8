#include "QZLauncherCEF/cefclient/browser/resource_language.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace client {

namespace {

constexpr size_t kMaxBytes = 255;

// Every piece between occurrences of `separator` (empty ones included).
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

}  // namespace

std::string ReadResourceLanguage() {
  std::FILE* file = std::fopen("Resource.ini", "r");
  if (!file) return "EN";
  char buffer[kMaxBytes];
  const size_t read = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  const std::vector<std::string> lines = SplitAt(std::string(buffer, strnlen(buffer, read)), '\n');
  if (lines.size() < 2) return std::string();
  const std::string& line = lines[1];
  if (line.size() < 6) return "KR";
  const std::vector<std::string> pieces = SplitAt(line, '_');
  if (pieces.size() < 2 || pieces[1].size() < 2) return "KR";
  return pieces[1];
}

}  // namespace client
