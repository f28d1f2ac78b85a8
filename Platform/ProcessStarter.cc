/*
 * Keeps the installed process starter in a process hook of its own tag that is never destroyed;
 * the first read installs the system starter.
 */
#include "Platform/ProcessStarter.h"

#include "Platform/ProcessHook.h"

namespace platform {
namespace {

struct ProcessStarterTag;
ProcessHook<std::shared_ptr<ProcessStarter>>& starterHook() {
  return processHook<std::shared_ptr<ProcessStarter>, ProcessStarterTag>();
}

}  // namespace

std::shared_ptr<ProcessStarter> getProcessStarter() { return starterHook().getOrInstall(makeSystemProcessStarter); }

std::shared_ptr<ProcessStarter> setProcessStarter(std::shared_ptr<ProcessStarter> starter) {
  // A null starter is replaced by a fresh system starter.
  return starterHook().swap(starter ? std::move(starter) : makeSystemProcessStarter());
}

}  // namespace platform
