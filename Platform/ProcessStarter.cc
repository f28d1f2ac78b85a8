#include "Platform/ProcessStarter.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_starterMutex;
std::shared_ptr<ProcessStarter>& starterSlot() {
  static std::shared_ptr<ProcessStarter> starter;
  return starter;
}

}  // namespace

std::shared_ptr<ProcessStarter> getProcessStarter() {
  std::lock_guard<std::mutex> lock(g_starterMutex);
  if (!starterSlot()) starterSlot() = makeSystemProcessStarter();
  return starterSlot();
}

std::shared_ptr<ProcessStarter> setProcessStarter(std::shared_ptr<ProcessStarter> starter) {
  std::lock_guard<std::mutex> lock(g_starterMutex);
  std::shared_ptr<ProcessStarter> previous = std::move(starterSlot());
  starterSlot() = starter ? std::move(starter) : makeSystemProcessStarter();
  return previous;
}

}  // namespace platform
