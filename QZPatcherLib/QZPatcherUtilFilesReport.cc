/*
 * Routes the file utilities' log lines and failure statuses to functions installed through the
 * setters or, when none is installed, to the patch log and telemetry. Each hook is a process-wide
 * holder keyed by its own tag type, so the log and status functions are stored apart even though
 * both are std::function types. Each setter swaps in the new function and returns the old one.
 */
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"

#include <cstdarg>

#include "Platform/ProcessHook.h"
#include "Platform/WideFormat.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"

namespace QZPatcherUtil {
namespace {

// Declared only and never defined; each serves as a distinct key, so each hook gets storage of its
// own.
struct FileLogTag;
struct FileStatusTag;
platform::ProcessHook<FileLogFunction>& logHook() { return platform::processHook<FileLogFunction, FileLogTag>(); }
platform::ProcessHook<FileStatusFunction>& statusHook() {
  return platform::processHook<FileStatusFunction, FileStatusTag>();
}

}  // namespace

FileLogFunction setFileLogFunction(FileLogFunction function) { return logHook().swap(std::move(function)); }

FileStatusFunction setFileStatusFunction(FileStatusFunction function) {
  return statusHook().swap(std::move(function));
}

void writeFileLog(int level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The text is formatted once, before the hook is read, so an installed recorder and the default
  // log get the same string.
  const std::wstring text = platform::vformatWide(format, args);
  va_end(args);
  const FileLogFunction function = logHook().get();
  // Passing the text to writeLog through "%s" means a '%' inside a logged path is never read as a
  // second format directive.
  if (function) function(level, text);
  else writeLog(__LINE__, static_cast<EPatchLogLevel>(level), L"%s", text.c_str());
}

void noteFileStatus(int eventId, EFailureSite site, const std::wstring& context) {
  noteFileStatus(eventId, std::string(failureSiteText(site)), context);
}

void noteFileStatus(int eventId, const std::string& condition, const std::wstring& context) {
  const FileStatusFunction function = statusHook().get();
  if (function) {
    function(eventId, condition, context);
    return;
  }
  TelemetryErrorDetail detail;
  detail.text = condition;
  detail.wideText = context;
  noteTelemetryStatus(eventId, &detail);
}

}  // namespace QZPatcherUtil
