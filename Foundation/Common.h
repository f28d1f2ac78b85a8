// The Foundation's own log entry points. Each message goes to the installed log sink (by default
// standard error); critical messages and service errors then raise an assertion report.
// Thread-safe: any thread may log; the sink is read under a lock.
#pragma once

#include <functional>
#include <string>

namespace qz {

enum ELogLevel : int {
  eLogNone = 0,
  eLogMessage = 1,
  eLogWarning = 2,
  eLogAlert = 3,
  eLogError = 4,
  eLogCritical = 5,
  eLogStop = 6,
};

enum EServiceLogLevel : int {
  eServiceLog_None = 0,
  eServiceLog_Shutdown = 1,
  eServiceLog_Error = 2,
  eServiceLog_DataError = 3,
};

struct LogRecord {
  std::string tag;
  int category = 0;
  EServiceLogLevel serviceLevel = eServiceLog_None;
  ELogLevel level = eLogNone;
  unsigned errorNo = 0;
  std::wstring message;
  std::wstring location;
};

using LogSink = std::function<void(const LogRecord&)>;

// Installs a sink; an empty one restores the default (standard error). Returns the previous one.
LogSink setLogSink(LogSink sink);

// The default sink: "<location right-aligned in 50>^ <message>" on standard error.
void writeLogRecordToStderr(const LogRecord& record);

}  // namespace qz

void QZ_LOGXX_FUNC(const char* tag, const bool flag, const int category, const qz::ELogLevel level,
                   const unsigned errorNo, const wchar_t* message, const wchar_t* location);

void QZ_LOGXXXXX_SVC_FUNC(const char* tag, const bool flag, const int category,
                          const qz::EServiceLogLevel serviceLevel, const qz::ELogLevel level,
                          const unsigned errorNo, const wchar_t* message, const wchar_t* location);
