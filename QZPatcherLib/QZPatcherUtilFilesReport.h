// Where the patch engine's file utilities send their log lines and failure statuses. By default
// lines go to the patch log (writeLog) and statuses to telemetry (noteTelemetryStatus); tests
// install recorders.
// Thread-safe: the installed functions are read under a lock and called outside it.
#pragma once

#include <functional>
#include <string>

#include "QZLauncherCEF/environment/PatchLog.h"   // the levels (EPatchLogLevel)
#include "QZLauncherCEF/environment/Telemetry.h"  // the ids (ETelemetryEvent)
#include "QZPatcherLib/QZFailureSite.h"

namespace QZPatcherUtil {

// level: the patch log's levels (EPatchLogLevel).
using FileLogFunction = std::function<void(int level, const std::wstring& text)>;
// eventId: the telemetry event (eTelemetry_PatcherError for errors); condition: the failed condition or call;
// context: what was being done.
using FileStatusFunction = std::function<void(int eventId, const std::string& condition, const std::wstring& context)>;

// Each returns the previous function; an empty function restores the default.
FileLogFunction setFileLogFunction(FileLogFunction function);
FileStatusFunction setFileStatusFunction(FileStatusFunction function);

// Formats with the wide printf rules of Platform/WideFormat.h and sends the line.
void writeFileLog(int level, const wchar_t* format, ...);
void noteFileStatus(int eventId, const std::string& condition, const std::wstring& context);
// The same with the site's text as the condition.
void noteFileStatus(int eventId, EFailureSite site, const std::wstring& context);

}  // namespace QZPatcherUtil
