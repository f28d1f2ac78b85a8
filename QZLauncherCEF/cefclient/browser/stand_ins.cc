/*
 * Resolves the folder holding the named components: the executable's folder, unless a test has set
 * another one under a mutex.
 */
#include "QZLauncherCEF/cefclient/browser/stand_ins.h"

#include <mutex>

#include "Platform/ExecutablePath.h"

namespace client {

namespace {

std::mutex g_folder_mutex;
std::filesystem::path& FolderForTest() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

std::filesystem::path GetStandInFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folder_mutex);
    // Only the test folder is read under the lock; the executable folder is looked up outside it.
    if (!FolderForTest().empty()) return FolderForTest();
  }
  return platform::getExecutableFolder();
}

std::filesystem::path GetStandInPath(const char* name) {
  const std::filesystem::path folder = GetStandInFolder();
  return folder.empty() ? std::filesystem::path() : folder / name;
}

void SetStandInFolderForTest(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  FolderForTest() = folder;
}

}  // namespace client
