// The one way a name from outside (a server list, a patch file, the page) becomes a path: a checked
// relative path. It is relative, has no "." or ".." piece, no empty piece, no NUL or other control
// character, no ':' (drive letters and stream names on the original platform), and is valid UTF-8.
// '\\' and '/' both separate pieces; the stored form uses '/'. Joined under a base folder it can
// therefore never name anything outside that folder (symbolic links inside the folder aside).
// Thread-safe: immutable value type.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class CheckedRelativePath {
 public:
  // The checked path, or nothing when the text breaks any rule above.
  static std::optional<CheckedRelativePath> parse(std::string_view utf8);
  static std::optional<CheckedRelativePath> parseWide(std::wstring_view text);

  // The normalised text, pieces separated by '/'.
  const std::string& str() const { return _path; }
  // The path below `base` (an empty base means the current folder).
  std::filesystem::path under(const std::filesystem::path& base) const;

  bool operator==(const CheckedRelativePath& other) const = default;

 private:
  explicit CheckedRelativePath(std::string path) : _path(std::move(path)) {}
  std::string _path;
};

}  // namespace platform
