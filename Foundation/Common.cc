/*
 * Routes every Foundation log call through dispatch. It builds a LogRecord from the raw arguments
 * and hands it to the installed sink or to QZLogManager. Then, for critical levels or service
 * errors, the entry points raise an assertion report. A thread-local flag, cleared by
 * ScopedLogWriting while a message is being written, sends a log raised from inside the writer on
 * the same thread to the debugger output only instead of recursing. A process hook keyed by a
 * private tag type holds the sink.
 */
#include "Foundation/Common.h"

#include <cstdio>

#include "Foundation/QZAssert.h"
#include "Foundation/QZDebugOutput.h"
#include "Foundation/QZLogManager.h"
#include "Platform/ProcessHook.h"
#include "Platform/TextCodec.h"

namespace qz {
namespace {

// Per thread, so one thread's write never silences logging on another.
thread_local bool t_logWritingAllowed = true;

struct LogSinkTag;
platform::ProcessHook<LogSink>& sinkHook() { return platform::processHook<LogSink, LogSinkTag>(); }

void dispatch(const LogRecord& record) {
  if (!t_logWritingAllowed) {
    // Raised by the writer itself on this thread: the debugger output only, no recursion.
    writeDebugOutput(QZLogManager::buildLine(record.location, record.message + L"\r\n"));
    return;
  }
  // Cleared before the sink runs and restored by the destructor, so a log the sink itself emits
  // takes the branch above.
  ScopedLogWriting writing;
  // Held in a local object, so the call below runs on it even if another thread swaps the sink
  // meanwhile.
  const LogSink sink = sinkHook().get();
  if (sink) sink(record);
  else writeFoundationLog(record);
}

LogRecord makeRecord(const char* tag, int category, EServiceLogLevel serviceLevel, ELogLevel level,
                     unsigned errorNo, const wchar_t* message, const wchar_t* location) {
  LogRecord r;
  // Null pointers become empty strings, so a LogRecord never holds a null.
  r.tag = tag ? tag : "";
  r.category = category;
  r.serviceLevel = serviceLevel;
  r.level = level;
  r.errorNo = errorNo;
  r.message = message ? message : L"";
  r.location = location ? location : L"";
  return r;
}

// Critical messages raise an assertion report; the switch is on from the start.
constexpr bool kCriticalMessagesAssert = true;

}  // namespace

LogSink setLogSink(LogSink sink) { return sinkHook().swap(std::move(sink)); }

void writeFoundationLog(const LogRecord& record) { QZLogManager::getInstance().write(record); }

const wchar_t* getLogCategoryName(int category) {
  static const wchar_t* const names[] = {L"Absolute", L"OutputDebugString", L"BRUME_LOG", L"Engine_LOG"};
  // The check also covers negative values: category -1 or 4 gives the unknown name.
  if (category < 0 || category >= static_cast<int>(std::size(names))) return L"{UnknownCategory}";
  return names[category];
}

const wchar_t* getLogLevelName(ELogLevel level) {
  switch (level) {
    case eLogWarning: return L"LogWarning";
    case eLogAlert: return L"LogAlert";
    case eLogError: return L"LogError";
    case eLogCritical: return L"LogCritical";
    case eLogStop: return L"LogStop";
    default: return L"";
  }
}

const wchar_t* getServiceLogLevelName(EServiceLogLevel level) {
  switch (level) {
    case eServiceLog_None: return L"ServiceLog_None";
    case eServiceLog_Shutdown: return L"ServiceLog_Shutdown";
    case eServiceLog_Error: return L"ServiceLog_Error";
    case eServiceLog_DataError: return L"ServiceLog_DataError";
    default: return L"";
  }
}

bool isLogWritingAllowed() { return t_logWritingAllowed; }

ScopedLogWriting::ScopedLogWriting() : _previous(t_logWritingAllowed) { t_logWritingAllowed = false; }
ScopedLogWriting::~ScopedLogWriting() { t_logWritingAllowed = _previous; }

}  // namespace qz

void QZ_LOGXX_FUNC(const char* tag, const bool, const int category, const qz::ELogLevel level,
                   const unsigned errorNo, const wchar_t* message, const wchar_t* location) {
  qz::dispatch(qz::makeRecord(tag, category, qz::eServiceLog_None, level, errorNo, message, location));
  // The report comes after dispatch, so the message is already logged when the assertion is
  // raised.
  if (qz::kCriticalMessagesAssert && (level == qz::eLogCritical || level == qz::eLogStop)) {
    const std::string text = platform::wideToUtf8(message ? message : L"");
    qz::reportAssertion("UNKNOWN", "((eLogCritical != level) && (eLogStop != level))", text.c_str(),
                        "Common", __PRETTY_FUNCTION__, __LINE__, true);
  }
}

void QZ_LOGXXXXX_SVC_FUNC(const char* tag, const bool, const int category,
                          const qz::EServiceLogLevel serviceLevel, const qz::ELogLevel level,
                          const unsigned errorNo, const wchar_t* message, const wchar_t* location) {
  qz::dispatch(qz::makeRecord(tag, category, serviceLevel, level, errorNo, message, location));
  // Only Shutdown and Error raise a report; None and DataError are logged without one.
  if (serviceLevel == qz::eServiceLog_Shutdown || serviceLevel == qz::eServiceLog_Error) {
    const std::string text = platform::wideToUtf8(message ? message : L"");
    qz::reportAssertion(tag, "(eServiceLog_Error != serviceLogLevel && eServiceLog_Shutdown != serviceLogLevel)",
                        text.c_str(), "Common", __PRETTY_FUNCTION__, __LINE__, true);
  }
}
