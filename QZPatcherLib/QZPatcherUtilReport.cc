#include "QZPatcherLib/QZPatcherUtilReport.h"

#include <mutex>

namespace QZPatcherUtil {
namespace {

std::mutex g_mutex;
PatchStatusFunction& statusSlot() {
  static PatchStatusFunction function;
  return function;
}
PatchEventFunction& eventSlot() {
  static PatchEventFunction function;
  return function;
}

// The launcher's telemetry sender is reached from here; until it is linked in, statuses and
// events without an installed function are dropped.
void sendDefaultStatus(int, const PatchStatusDetail&) {}
void sendDefaultEvent(int) {}

}  // namespace

PatchStatusFunction setPatchStatusFunction(PatchStatusFunction function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  PatchStatusFunction previous = std::move(statusSlot());
  statusSlot() = std::move(function);
  return previous;
}

PatchEventFunction setPatchEventFunction(PatchEventFunction function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  PatchEventFunction previous = std::move(eventSlot());
  eventSlot() = std::move(function);
  return previous;
}

void notePatchStatus(int status, std::int64_t value, const std::string& text, const std::wstring& context) {
  PatchStatusFunction function;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    function = statusSlot();
  }
  const PatchStatusDetail detail{value, text, context};
  if (function) function(status, detail);
  else sendDefaultStatus(status, detail);
}

void notePatchEvent(int eventId) {
  PatchEventFunction function;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    function = eventSlot();
  }
  if (function) function(eventId);
  else sendDefaultEvent(eventId);
}

}  // namespace QZPatcherUtil
