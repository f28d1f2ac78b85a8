/*
 * Loads shared libraries with dlopen and wraps each handle in a LinuxLibrary, which looks up
 * symbols with dlsym and closes the handle when destroyed. openBesideExecutable finds the running
 * program's folder through /proc/self/exe and passes the joined path to openPath. Failures give
 * nullptr and, when asked for, a message.
 */
#include <dlfcn.h>

#include <system_error>

#include "Platform/DynamicLibrary.h"

namespace platform {
namespace {

class LinuxLibrary : public DynamicLibrary {
 public:
  explicit LinuxLibrary(void* handle) : _handle(handle) {}
  ~LinuxLibrary() override { dlclose(_handle); }
  void* symbol(const char* name) const override { return dlsym(_handle, name); }

 private:
  void* _handle;
};

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::openPath(const std::filesystem::path& path, std::string* error) {
  // A path with a '/' makes the loader take exactly this file, never a search-path match.
  const std::filesystem::path exact = path.has_parent_path() ? path : std::filesystem::path(".") / path;
  // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
  // rather than at a later call. RTLD_LOCAL keeps the library's symbols out of later lookups.
  void* handle = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* why = dlerror();
      *error = std::string("cannot load ") + exact.string() + ": " + (why ? why : "unknown error");
    }
    return nullptr;
  }
  return std::make_unique<LinuxLibrary>(handle);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::openBesideExecutable(const std::string& fileName, std::string* error) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    if (error) *error = "cannot find the executable's folder: " + ec.message();
    return nullptr;
  }
  return openPath(exe.parent_path() / fileName, error);
}

}  // namespace platform
