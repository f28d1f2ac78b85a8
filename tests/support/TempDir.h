// A fresh temporary folder for one test, removed with everything in it at the end; and a guard that
// makes a folder the current one for its lifetime (the patch engine works in the current folder).
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qztest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::string& name) const { return _path / name; }

 private:
  std::filesystem::path _path;
};

class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path _previous;
};

// Small file helpers for fixtures.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
// Every regular file below dir with its bytes, by '/'-separated relative path.
std::map<std::string, std::string> readTree(const std::filesystem::path& dir);

}  // namespace qztest
