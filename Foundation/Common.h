// The Foundation's own log entry points. Each message goes to the installed log sink; the default
// sink is the Foundation's log writer (QZLogManager: a JSON record sent to the debugger output, kept
// in a bounded in-memory queue and appended to the start-up log in the log folder). Critical
// messages and service errors then raise an assertion report.
// Thread-safe: any thread may log; the sink is read under a lock and called outside it. A message
// logged on a thread while that thread is already writing one (a log raised by the writer itself)
// goes to the debugger output only.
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

// Installs a sink; an empty one restores the default (the log writer). Returns the previous one.
LogSink setLogSink(LogSink sink);

// The default sink: QZLogManager::getInstance().write(record).
void writeFoundationLog(const LogRecord& record);

// Names of the output categories (0 "Absolute", 1 "OutputDebugString", 2 "BRUME_LOG",
// 3 "Engine_LOG", else "{UnknownCategory}"), of the log levels (2 "LogWarning" to 6 "LogStop"; 0, 1
// and unknown values have none: "") and of the service levels (0 "ServiceLog_None" to
// 3 "ServiceLog_DataError"; unknown values: "").
const wchar_t* getLogCategoryName(int category);
const wchar_t* getLogLevelName(ELogLevel level);
const wchar_t* getServiceLogLevelName(EServiceLogLevel level);

// The per-thread "may log" flag: clear while this thread writes a message (and while the string
// tables report a miss on its behalf), set otherwise.
bool isLogWritingAllowed();

// Clears the per-thread flag for its lifetime and restores the previous value.
class ScopedLogWriting {
 public:
  ScopedLogWriting();
  ~ScopedLogWriting();
  ScopedLogWriting(const ScopedLogWriting&) = delete;
  ScopedLogWriting& operator=(const ScopedLogWriting&) = delete;

 private:
  bool _previous;
};

}  // namespace qz

void QZ_LOGXX_FUNC(const char* tag, const bool flag, const int category, const qz::ELogLevel level,
                   const unsigned errorNo, const wchar_t* message, const wchar_t* location);

void QZ_LOGXXXXX_SVC_FUNC(const char* tag, const bool flag, const int category,
                          const qz::EServiceLogLevel serviceLevel, const qz::ELogLevel level,
                          const unsigned errorNo, const wchar_t* message, const wchar_t* location);
