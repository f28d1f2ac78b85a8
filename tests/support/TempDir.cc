/*
 * Creates a uniquely named folder under the system temp directory for each TempDir. On destruction
 * it gives the owner full rights on every entry that is not a symlink, then removes the tree, and
 * it catches errors in error codes so the destructor never throws. ScopedCurrentDir records the
 * current directory and switches back to it when destroyed. writeFile creates missing parent
 * folders and replaces a file's bytes. readFile and readTree read them back, and readTree keys
 * each file by its '/'-separated path relative to the folder.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qztest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qztest-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of the
  // non-const string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  _path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again first (tests may have made files read-only).
  for (auto it = std::filesystem::recursive_directory_iterator(_path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped because permissions follows links and would change the target, which
    // may lie outside the folder.
    if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                        std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(_path, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir) : _previous(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ec;
  // The error-code overload keeps a vanished previous directory from throwing out of the
  // destructor.
  std::filesystem::current_path(_previous, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> readTree(const std::filesystem::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) tree[entry.path().lexically_relative(dir).generic_string()] = readFile(entry.path());
  }
  return tree;
}

}  // namespace qztest
