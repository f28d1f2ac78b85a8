#include "Foundation/Common.h"

#include <cstdio>
#include <mutex>

#include "Foundation/QZAssert.h"
#include "Platform/TextCodec.h"

namespace qz {
namespace {

std::mutex g_sinkMutex;
LogSink& sinkSlot() {
  static LogSink sink;
  return sink;
}

void dispatch(const LogRecord& record) {
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    sink = sinkSlot();
  }
  if (sink) sink(record);
  else writeLogRecordToStderr(record);
}

LogRecord makeRecord(const char* tag, int category, EServiceLogLevel serviceLevel, ELogLevel level,
                     unsigned errorNo, const wchar_t* message, const wchar_t* location) {
  LogRecord r;
  r.tag = tag ? tag : "";
  r.category = category;
  r.serviceLevel = serviceLevel;
  r.level = level;
  r.errorNo = errorNo;
  r.message = message ? message : L"";
  r.location = location ? location : L"";
  return r;
}

}  // namespace

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  LogSink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

void writeLogRecordToStderr(const LogRecord& record) {
  std::fprintf(stderr, "%50s^ %s\n", platform::wideToUtf8(record.location).c_str(),
               platform::wideToUtf8(record.message).c_str());
}

}  // namespace qz

void QZ_LOGXX_FUNC(const char* tag, const bool, const int category, const qz::ELogLevel level,
                   const unsigned errorNo, const wchar_t* message, const wchar_t* location) {
  qz::dispatch(qz::makeRecord(tag, category, qz::eServiceLog_None, level, errorNo, message, location));
  if (level == qz::eLogCritical || level == qz::eLogStop) {
    const std::string text = platform::wideToUtf8(message ? message : L"");
    qz::reportAssertion("UNKNOWN", "((eLogCritical != level) && (eLogStop != level))", text.c_str(),
                        "Common", __PRETTY_FUNCTION__, __LINE__, true);
  }
}

void QZ_LOGXXXXX_SVC_FUNC(const char* tag, const bool, const int category,
                          const qz::EServiceLogLevel serviceLevel, const qz::ELogLevel level,
                          const unsigned errorNo, const wchar_t* message, const wchar_t* location) {
  qz::dispatch(qz::makeRecord(tag, category, serviceLevel, level, errorNo, message, location));
  if (serviceLevel == qz::eServiceLog_Shutdown || serviceLevel == qz::eServiceLog_Error) {
    const std::string text = platform::wideToUtf8(message ? message : L"");
    qz::reportAssertion(tag, "(eServiceLog_Error != serviceLogLevel && eServiceLog_Shutdown != serviceLogLevel)",
                        text.c_str(), "Common", __PRETTY_FUNCTION__, __LINE__, true);
  }
}
