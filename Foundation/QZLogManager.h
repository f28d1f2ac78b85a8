// QZLogManager: the Foundation's log writer. Each message becomes one JSON record
//   {"Date":"YYYY-MM-DD hh:mm:ss","ThreadId":"0x1A2B","LogType":"00","ServiceLogLevel":"0",
//    "LogLevel":"1","ErrorNo":"--","ErrorString":"--","Log":"..." }<CR><LF>
// (one line; every field escaped, so a record is always valid JSON; a record longer than 1789
// characters has its "Log" text cut, never its closing). The line "<location right-aligned in
// 50>^ <record>" is sent to the debugger output, appended to the in-memory start-up text and to the
// start-up log "<log folder>StartupLog_YYYYMMDDhhmm.log", whose name is fixed by the first message of
// the run and whose first line is "Version = 465562 ". The record also goes to a bounded in-memory
// queue (the oldest pieces are dropped when it is full). The JSON error log of the game server is
// never written by this program.
//
// Thread-safe: any thread may write. The queue and the start-up file each have their own lock; the
// two are never held together. The folder provider is never called under the start-up lock (the
// log folder depends on the game-service configuration, whose construction logs itself); the
// clock is.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/Can/QZThreadLock.h"
#include "Foundation/Common.h"

namespace qz {

struct LogLocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// One piece of a queued record.
struct LogQueueEntry {
  std::wstring tag;           // at most 63 characters
  std::wstring categoryName;  // at most 63 characters
  std::wstring text;          // at most 1024 characters; " " for an empty record
  std::size_t remaining = 0;  // length of the record text from this piece on (0 for an empty one)
};

class QZLogManager {
 public:
  static constexpr int kStartupLogVersion = 465562;
  static constexpr std::size_t kMaxRecordChars = 1789;     // without the closing CR LF
  static constexpr std::size_t kQueuePieceChars = 1024;
  static constexpr std::size_t kQueueCapacity = 4096;      // pieces kept in memory
  static constexpr std::size_t kStartupTextLimit = 1 << 20;  // characters of start-up text kept

  using FolderProvider = std::function<std::wstring()>;  // the log folder, ending in '/'
  using Clock = std::function<LogLocalTime()>;            // local time of day
  using ThreadIdSource = std::function<unsigned()>;

  QZLogManager(FolderProvider logFolder, Clock clock, ThreadIdSource threadId = nullptr);

  // The process-wide writer over slot 3 of the game folder table and the local clock; made on first
  // use and never destroyed (messages may come during static destruction).
  static QZLogManager& getInstance();

  void write(const LogRecord& record);

  // The record text (ending in CR LF) for one message.
  static std::wstring buildRecord(const LogLocalTime& time, unsigned threadId, const LogRecord& record,
                                  const std::wstring& errorSymbol, const std::wstring& errorText);
  // "%50s^ %s": the location right-aligned in 50 characters (wider when longer), "^ ", the record.
  static std::wstring buildLine(const std::wstring& location, const std::wstring& record);
  // Escapes a text for a JSON string literal.
  static std::wstring escapeJson(const std::wstring& text);

  std::vector<LogQueueEntry> queuedEntries() const;
  std::wstring startupText() const;
  // The start-up log's path; empty before the first message.
  std::wstring startupLogPath() const;

 private:
  void enqueue(const LogRecord& record, const std::wstring& text);
  void writeStartup(const std::wstring& line, const std::wstring& logFolder);

  FolderProvider _logFolderProvider;
  Clock _clock;
  ThreadIdSource _threadId;

  mutable std::mutex _queueMutex;
  std::deque<LogQueueEntry> _queue;

  mutable QZThreadLock _startupLock;
  std::atomic<bool> _firstWriteDone{false};
  std::wstring _logFolder;
  std::wstring _startupText;
  std::wstring _startupFile;
};

// Local time of day from the system clock.
LogLocalTime getLocalLogTime();

}  // namespace qz
