// A shared library loaded at run time by name, as the original loads its vendor DLLs: from the
// executable's folder, or from a given path (tests load doubles that way). Closed when destroyed.
// Thread-safe to use from one thread at a time; loading itself may run on any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;
  // The address of an exported symbol, or null.
  virtual void* symbol(const char* name) const = 0;

  // Loads `fileName` from the folder of the running executable. On failure returns null and, when
  // `error` is given, says why (missing file, loader message).
  static std::unique_ptr<DynamicLibrary> openBesideExecutable(const std::string& fileName, std::string* error);
  static std::unique_ptr<DynamicLibrary> openPath(const std::filesystem::path& path, std::string* error);
};

}  // namespace platform
