/*
 * Routes patch statuses and events either to a function installed in a process-wide hook or, when
 * none is installed, to the launcher's telemetry. Each kind has its own hook, found by a tag type.
 * Each note reads the current function into a local first and then calls it or the default.
 */
#include "QZPatcherLib/QZPatcherUtilReport.h"

#include "Platform/ProcessHook.h"
#include "QZLauncherCEF/environment/Telemetry.h"

namespace QZPatcherUtil {
namespace {

// The tag types are never defined; they only give the status and event hooks separate slots.
struct PatchStatusTag;
struct PatchEventTag;
platform::ProcessHook<PatchStatusFunction>& statusHook() {
  return platform::processHook<PatchStatusFunction, PatchStatusTag>();
}
platform::ProcessHook<PatchEventFunction>& eventHook() { return platform::processHook<PatchEventFunction, PatchEventTag>(); }

// Without an installed function, statuses and events go to the launcher's telemetry.
void sendDefaultStatus(int status, const PatchStatusDetail& detail) {
  TelemetryErrorDetail telemetry;
  // The signed value is cast to unsigned, so a negative value arrives as a large number (-1
  // becomes 2^64-1).
  telemetry.value = static_cast<std::uint64_t>(detail.value);
  telemetry.text = detail.text;
  telemetry.wideText = detail.context;
  noteTelemetryStatus(status, &telemetry);
}
void sendDefaultEvent(int eventId) { sendTelemetryEvent(eventId); }

}  // namespace

// swap installs the new function and returns the old one, so a test can restore the previous
// recorder by passing the returned value back.
PatchStatusFunction setPatchStatusFunction(PatchStatusFunction function) {
  return statusHook().swap(std::move(function));
}

PatchEventFunction setPatchEventFunction(PatchEventFunction function) { return eventHook().swap(std::move(function)); }

void notePatchStatus(int status, std::int64_t value, const std::string& text, const std::wstring& context) {
  const PatchStatusFunction function = statusHook().get();
  const PatchStatusDetail detail{value, text, context};
  if (function) function(status, detail);
  else sendDefaultStatus(status, detail);
}

// Turns the site into its text and forwards it to the text overload, so an installed function only
// ever sees text.
void notePatchStatus(int status, std::int64_t value, EFailureSite site, const std::wstring& context) {
  notePatchStatus(status, value, std::string(failureSiteText(site)), context);
}

// Same pattern as notePatchStatus: an installed function replaces the telemetry event entirely.
void notePatchEvent(int eventId) {
  const PatchEventFunction function = eventHook().get();
  if (function) function(eventId);
  else sendDefaultEvent(eventId);
}

}  // namespace QZPatcherUtil
