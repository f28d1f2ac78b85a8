/*
 * Finds the user's documents folder. It uses the XDG_DOCUMENTS_DIR variable when that holds an
 * absolute path, else the entry in user-dirs.dirs under the XDG config folder, else Documents in
 * the home folder. The chosen folder is created if missing, and a failure there is ignored.
 */
#include "Platform/DocumentsFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "Platform/UserFolders.h"

namespace platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string stripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// Takes the first uncommented XDG_DOCUMENTS_DIR= line, trims blanks and one pair of quotes, and
// expands a leading $HOME. It returns empty when that entry is unusable, without looking at later
// lines.
std::string parseUserDirsDocuments(const std::string& fileText, const std::string& home) {
  std::istringstream lines(fileText);
  std::string line;
  while (std::getline(lines, line)) {
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') continue;
    static const std::string kKey = "XDG_DOCUMENTS_DIR";
    if (line.compare(p, kKey.size(), kKey) != 0) continue;
    p = line.find_first_not_of(" \t", p + kKey.size());
    if (p == std::string::npos || line[p] != '=') continue;
    std::string value = line.substr(p + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    const size_t start = value.find_first_not_of(" \t");
    value = start == std::string::npos ? std::string() : value.substr(start);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // $HOME counts only as a whole word: "$HOME/Docs" with home "/home/a" becomes "/home/a/Docs",
    // while "$HOMEX" stays literal and is then refused as not absolute.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) return {};
      value = home + value.substr(5);
    }
    // A NUL would cut the folder's path short where the system reads it: the entry is refused.
    if (value.empty() || value.front() != '/' || value.find('\0') != std::string::npos) return {};
    return stripTrailingSlashes(value);
  }
  return {};
}

std::string getDocumentsFolder() {
  const std::string home = getHomeFolder();
  std::string folder = environment("XDG_DOCUMENTS_DIR");
  if (folder.empty() || folder.front() != '/') {
    folder.clear();
    const std::string configHome = getXdgConfigHome();
    if (!configHome.empty()) {
      std::ifstream in(configHome + "/user-dirs.dirs", std::ios::binary);
      if (in) folder = parseUserDirsDocuments(std::string(std::istreambuf_iterator<char>(in), {}), home);
    }
  }
  if (folder.empty() && !home.empty()) folder = home + "/Documents";
  // The variable's value is taken as given, so its trailing slashes are removed here.
  folder = stripTrailingSlashes(folder);
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  return folder;
}

}  // namespace platform
