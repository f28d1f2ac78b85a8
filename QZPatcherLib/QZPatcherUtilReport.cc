#include "QZPatcherLib/QZPatcherUtilReport.h"

#include <mutex>

#include "QZLauncherCEF/environment/Telemetry.h"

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

// Without an installed function, statuses and events go to the launcher's telemetry.
void sendDefaultStatus(int status, const PatchStatusDetail& detail) {
  TelemetryErrorDetail telemetry;
  telemetry.value = static_cast<std::uint64_t>(detail.value);
  telemetry.text = detail.text;
  telemetry.wideText = detail.context;
  noteTelemetryStatus(status, &telemetry);
}
void sendDefaultEvent(int eventId) { sendTelemetryEvent(eventId); }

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

void notePatchStatus(int status, std::int64_t value, EFailureSite site, const std::wstring& context) {
  notePatchStatus(status, value, std::string(failureSiteText(site)), context);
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
