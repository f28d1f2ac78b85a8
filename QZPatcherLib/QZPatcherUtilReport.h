// Where the patch engine's download, list and package operations send their telemetry: statuses
// with a detail (the numeric value, the text of the failed condition or call, a wide context) and
// plain events (eTelemetry_UserCancel). Log lines go through QZPatcherUtil::writeFileLog
// (QZPatcherUtilFilesReport.h), so one recorder sees every line of the patch engine.
// Tests install recorders; the installed functions are read under a lock and called outside it.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "QZLauncherCEF/environment/Telemetry.h"  // the ids (ETelemetryEvent)
#include "QZPatcherLib/QZFailureSite.h"

namespace QZPatcherUtil {

struct PatchStatusDetail {
  std::int64_t value = 0;
  std::string text;      // narrow: the failed condition or call, or a short value text
  std::wstring context;  // the file or path concerned
};

using PatchStatusFunction = std::function<void(int status, const PatchStatusDetail& detail)>;
using PatchEventFunction = std::function<void(int eventId)>;

// Each returns the previous function; an empty function restores the default.
PatchStatusFunction setPatchStatusFunction(PatchStatusFunction function);
PatchEventFunction setPatchEventFunction(PatchEventFunction function);

// Records telemetry status `status` (eTelemetry_PatcherError for failures, eTelemetry_DownloadSize for
// the download size) with its detail.
void notePatchStatus(int status, std::int64_t value, const std::string& text, const std::wstring& context);
// The same with the site's text.
void notePatchStatus(int status, std::int64_t value, EFailureSite site, const std::wstring& context);
// Sends telemetry event `eventId` (eTelemetry_UserCancel when the user cancelled).
void notePatchEvent(int eventId);

}  // namespace QZPatcherUtil
