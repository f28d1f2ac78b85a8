#include "QZPatcherLib/QZPatcherUtilFilesReport.h"

#include <cstdarg>
#include <mutex>

#include "Platform/WideFormat.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"

namespace QZPatcherUtil {
namespace {

std::mutex g_mutex;
FileLogFunction& logSlot() {
  static FileLogFunction function;
  return function;
}
FileStatusFunction& statusSlot() {
  static FileStatusFunction function;
  return function;
}

}  // namespace

FileLogFunction setFileLogFunction(FileLogFunction function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FileLogFunction previous = std::move(logSlot());
  logSlot() = std::move(function);
  return previous;
}

FileStatusFunction setFileStatusFunction(FileStatusFunction function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FileStatusFunction previous = std::move(statusSlot());
  statusSlot() = std::move(function);
  return previous;
}

void writeFileLog(int level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = platform::vformatWide(format, args);
  va_end(args);
  FileLogFunction function;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    function = logSlot();
  }
  if (function) function(level, text);
  else writeLog(__LINE__, static_cast<EPatchLogLevel>(level), L"%s", text.c_str());
}

void noteFileStatus(int eventId, EFailureSite site, const std::wstring& context) {
  noteFileStatus(eventId, std::string(failureSiteText(site)), context);
}

void noteFileStatus(int eventId, const std::string& condition, const std::wstring& context) {
  FileStatusFunction function;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    function = statusSlot();
  }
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
