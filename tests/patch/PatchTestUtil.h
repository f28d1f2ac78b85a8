// Helpers of the patch tests: running the tools, loading the stand-in apply library, building and
// comparing game folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "StandIns/expapply/ExpApply.h"

namespace patchtest {

std::filesystem::path binaryPath(const std::string& name);

// Runs a program (argument vector, no shell) with its output discarded; returns its exit code,
// or -1 when it could not be started or did not end normally.
int runProgram(const std::vector<std::string>& argv);

// Every file (with its bytes) and folder (with "<dir>") below root, by '/'-separated path.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// Deterministic pseudo-random bytes.
std::string randomBytes(std::uint32_t seed, size_t size);

// An old and a new game folder covering every kind of change: edited files (small and across
// blocks), a new file in a new folder, a deleted file, an unchanged file, a file that becomes empty.
void buildFolders(const std::filesystem::path& oldDir, const std::filesystem::path& newDir);

// The stand-in apply library, loaded with dlopen from the build's bin folder.
struct ExpApplyLibrary {
  ExpApplyLibrary();
  ~ExpApplyLibrary();
  bool loaded() const { return handle != nullptr; }

  void* handle = nullptr;
  ExaPatchApplyOpenFileArrayAsStreamWFn openStream = nullptr;
  ExaPatchApplyOpenFn open = nullptr;
  ExaPatchApplySetBufferingFn setBuffering = nullptr;
  ExaPatchApplyDoEntireFileFn apply = nullptr;
  ExaPatchApplyCloseStreamFn closeStream = nullptr;
  ExaPatchApplyCloseFn close = nullptr;

  // The whole call sequence as the engine makes it; returns the first non-zero code.
  std::int32_t applyFile(const std::filesystem::path& patch, const std::wstring& folder, ExaPatchCallback callback);
};

}  // namespace patchtest
