#include "Platform/UrlProtocolStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "Platform/AtomicFileWriter.h"
#include "Platform/TextFile.h"
#include "Platform/UserFolders.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kEntryGroup[] = "Desktop Entry";
constexpr char kDefaultsGroup[] = "Default Applications";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string toLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The MIME types that name the protocol: as given, and in lower case when that differs.
std::vector<std::string> schemeMimeTypes(const std::string& protocol) {
  std::vector<std::string> types{"x-scheme-handler/" + protocol};
  const std::string lower = toLowerAscii(protocol);
  if (lower != protocol) types.push_back("x-scheme-handler/" + lower);
  return types;
}

std::string entryFileName(const std::string& protocol) { return protocol + ".desktop"; }

fs::path mimeAppsListPath() {
  const std::string config = getXdgConfigHome();
  return config.empty() ? fs::path() : fs::path(config) / "mimeapps.list";
}

// Creates the folder and its missing parents with mode 0700, as the XDG rules ask.
bool createFolders(const fs::path& folder, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (fs::is_directory(partial, ec)) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = "cannot create " + partial.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  if (fs::is_directory(folder, ec)) return true;
  if (error) *error = "cannot create " + folder.string() + ": not a folder";
  return false;
}

bool writeFile(const fs::path& path, const std::string& text, std::string* error) {
  const int result = writeFileAtomically(path.string(), text);
  if (result == 0) return true;
  if (error) *error = "cannot write " + path.string() + ": " + std::strerror(result);
  return false;
}

// ---- key files (desktop entries and mimeapps.list): lines kept as they are -----------------------

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The group a "[name]" line opens.
std::optional<std::string_view> groupHeader(std::string_view line) {
  line = trimAsciiSpace(withoutCarriageReturn(line));
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The value of a "key=value" line for `key` (blanks around '=' allowed), else nothing.
std::optional<std::string> keyValue(std::string_view line, std::string_view key) {
  line = withoutCarriageReturn(line);
  if (line.substr(0, key.size()) != key) return std::nullopt;
  std::string_view rest = line.substr(key.size());
  const std::size_t equals = rest.find_first_not_of(" \t");
  if (equals == std::string_view::npos || rest[equals] != '=') return std::nullopt;
  return std::string(trimAsciiSpace(rest.substr(equals + 1)));
}

// Lines [begin, end) of every group `name` (begin is its header), in file order. Desktop readers
// merge groups of one name and take the last line of a key, so every group of the name counts.
std::vector<std::pair<std::size_t, std::size_t>> groupRanges(const std::vector<std::string>& lines,
                                                             std::string_view name) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (groupHeader(lines[i]) != name) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !groupHeader(lines[end])) ++end;
    ranges.emplace_back(i, end);
    i = end - 1;
  }
  return ranges;
}

// The key's value as a desktop reader sees it: its last line in the groups `group`.
std::optional<std::string> findKey(const std::vector<std::string>& lines, std::string_view group,
                                   std::string_view key) {
  std::optional<std::string> found;
  for (const auto& [begin, end] : groupRanges(lines, group)) {
    for (std::size_t i = begin + 1; i < end; ++i) {
      if (auto value = keyValue(lines[i], key)) found = std::move(value);
    }
  }
  return found;
}

// Sets key=value in the groups `group`: replaces every line of the key there (a reader takes the
// last one, so a stale duplicate would win otherwise), else adds the line after the first group's
// last non-blank line, else adds the group at the end.
void setKey(std::vector<std::string>& lines, std::string_view group, std::string_view key, const std::string& value) {
  const std::string line = std::string(key) + "=" + value;
  const auto ranges = groupRanges(lines, group);
  if (ranges.empty()) {
    if (!lines.empty() && !trimAsciiSpace(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(group) + "]");
    lines.push_back(line);
    return;
  }
  bool replaced = false;
  for (const auto& [begin, end] : ranges) {
    for (std::size_t i = begin + 1; i < end; ++i) {
      if (!keyValue(lines[i], key)) continue;
      lines[i] = line;
      replaced = true;
    }
  }
  if (replaced) return;
  const auto [begin, end] = ranges.front();
  std::size_t last = begin;
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (!trimAsciiSpace(lines[i]).empty()) last = i;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), line);
}

// ---- the Exec value ----------------------------------------------------------------------------------

// Characters that make an Exec argument need quotes: the reserved ones, and control characters
// (a desktop reader trims blanks such as form feeds off the ends of a value, so an unquoted one at
// the start of the command would be lost).
bool isReservedInExec(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr;
}

// One Exec argument: quoted when it holds a reserved character (inside the quotes '"', '`', '$'
// and '\' get a backslash), '%' doubled so that it is no field code, then the value's own escapes
// (backslash, newline, tab, carriage return), which readers undo first.
std::string execArgument(const std::string& argument) {
  bool quote = argument.empty();
  for (char c : argument) quote = quote || isReservedInExec(c);
  std::string quoted;
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  if (quote) quoted = "\"" + quoted + "\"";
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

bool checkName(const std::string& protocol, std::string* error) {
  if (isValidUrlProtocolName(protocol)) return true;
  if (error) *error = "not a URL protocol name";
  return false;
}

}  // namespace

bool isValidUrlProtocolName(std::string_view protocol) {
  if (protocol.empty() || protocol.size() > 255 || !isAsciiLetter(protocol.front())) return false;
  for (char c : protocol) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string urlProtocolCommandFor(const fs::path& program) { return execArgument(program.string()) + " %u"; }

fs::path urlProtocolEntryPath(const std::string& protocol) {
  const std::string data = getXdgDataHome();
  if (!isValidUrlProtocolName(protocol) || data.empty()) return {};
  return fs::path(data) / "applications" / entryFileName(protocol);
}

bool readUrlProtocolCommand(const std::string& protocol, std::string& command) {
  const fs::path path = urlProtocolEntryPath(protocol);
  std::string text;
  if (path.empty() || !readWholeFile(path, text)) return false;
  const std::optional<std::string> exec = findKey(splitLines(text), kEntryGroup, "Exec");
  if (!exec) return false;
  command = *exec;
  return true;
}

bool writeUrlProtocolCommand(const std::string& protocol, const std::string& command, std::string* error) {
  if (!checkName(protocol, error)) return false;
  const fs::path path = urlProtocolEntryPath(protocol);
  std::string text;
  if (path.empty() || !readWholeFile(path, text)) {
    if (error) *error = "no entry " + path.string();
    return false;
  }
  std::vector<std::string> lines = splitLines(text);
  setKey(lines, kEntryGroup, "Exec", command);
  return writeFile(path, joinLines(lines), error);
}

bool createUrlProtocolEntry(const std::string& protocol, std::string* error) {
  if (!checkName(protocol, error)) return false;
  const fs::path entry = urlProtocolEntryPath(protocol);
  const fs::path list = mimeAppsListPath();
  if (entry.empty() || list.empty()) {
    if (error) *error = "no home folder";
    return false;
  }

  std::string mimeTypes;
  for (const std::string& type : schemeMimeTypes(protocol)) mimeTypes += type + ";";
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + protocol +
                           "\nNoDisplay=true\nMimeType=" + mimeTypes + "\n";
  if (!createFolders(entry.parent_path(), error) || !writeFile(entry, text, error)) return false;

  // The default handler, written through a symbolic link to the list's own file.
  std::error_code ec;
  const fs::path target = fs::is_symlink(list, ec) ? fs::weakly_canonical(list, ec) : list;
  const fs::path listFile = ec ? list : target;
  std::string current;
  if (!readWholeFile(listFile, current) && fs::exists(listFile, ec)) {
    if (error) *error = "cannot read " + listFile.string();
    return false;
  }
  std::vector<std::string> lines = splitLines(current);
  for (const std::string& type : schemeMimeTypes(protocol)) setKey(lines, kDefaultsGroup, type, entryFileName(protocol));
  return createFolders(listFile.parent_path(), error) && writeFile(listFile, joinLines(lines), error);
}

}  // namespace platform
