/*
 * Keeps the installed process table in a process hook of its own that is never destroyed,
 * installing the system table on first read or when nullptr is set, and derives image names from
 * /proc data.
 */
#include "Platform/ProcessTable.h"

#include "Platform/ProcessHook.h"

namespace platform {
namespace {

struct ProcessTableTag;
ProcessHook<std::shared_ptr<ProcessTable>>& tableHook() {
  return processHook<std::shared_ptr<ProcessTable>, ProcessTableTag>();
}

// The text after the last '/': "/usr/bin/x" gives "x", and a path without '/' is returned whole.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string imageNameFromProc(const std::string& exeLinkTarget, const std::string& cmdline) {
  static const std::string kDeleted = " (deleted)";
  std::string target = exeLinkTarget;
  // Strictly longer, so a target that is only the mark is kept whole.
  if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    target.resize(target.size() - kDeleted.size());
  }
  if (!target.empty()) return baseName(target);
  // cmdline holds NUL-separated arguments; argv[0] is the text up to the first NUL, or all of it
  // when there is none.
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  return baseName(argv0);
}

std::shared_ptr<ProcessTable> getProcessTable() { return tableHook().getOrInstall(makeSystemProcessTable); }

std::shared_ptr<ProcessTable> setProcessTable(std::shared_ptr<ProcessTable> table) {
  return tableHook().swap(table ? std::move(table) : makeSystemProcessTable());
}

}  // namespace platform
