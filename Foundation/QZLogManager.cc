#include "Foundation/QZLogManager.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Foundation/Can/QZScopeLocker.h"
#include "Foundation/QZDebugOutput.h"
#include "Foundation/QZGamePath.h"
#include "Foundation/QZStringTable.h"
#include "Foundation/StringUtil.h"
#include "Platform/TextCodec.h"

namespace qz {
namespace {

constexpr std::size_t kShortFieldChars = 63;  // tag and category name in the queue
constexpr std::size_t kErrorFieldChars = 256; // symbol and text of an error number in a record
constexpr std::size_t kLocationWidth = 50;

std::wstring cut(const std::wstring& text, std::size_t limit) {
  return text.size() <= limit ? text : text.substr(0, limit);
}

// Escapes `text` and appends it to `out` while the result stays within `limit` characters; an
// escape sequence is never split.
void appendEscaped(std::wstring& out, const std::wstring& text, std::size_t limit) {
  for (const wchar_t c : text) {
    const std::wstring piece = QZLogManager::escapeJson(std::wstring(1, c));
    if (out.size() + piece.size() > limit) return;
    out += piece;
  }
}

unsigned currentThreadId() { return static_cast<unsigned>(::gettid()); }

std::filesystem::path toPath(const std::wstring& wide) { return std::filesystem::path(platform::wideToUtf8(wide)); }

}  // namespace

LogLocalTime getLocalLogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

QZLogManager::QZLogManager(FolderProvider logFolder, Clock clock, ThreadIdSource threadId)
    : _logFolderProvider(std::move(logFolder)),
      _clock(clock ? std::move(clock) : Clock(getLocalLogTime)),
      _threadId(threadId ? std::move(threadId) : ThreadIdSource(currentThreadId)) {}

QZLogManager& QZLogManager::getInstance() {
  static QZLogManager* manager = new QZLogManager([] { return getGameFolderPath(3); }, getLocalLogTime);
  return *manager;
}

std::wstring QZLogManager::escapeJson(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      case L'\b': out += L"\\b"; break;
      case L'\f': out += L"\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          wchar_t buffer[8];
          std::swprintf(buffer, 8, L"\\u%04X", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::wstring QZLogManager::buildRecord(const LogLocalTime& t, unsigned threadId, const LogRecord& record,
                                       const std::wstring& errorSymbol, const std::wstring& errorText) {
  wchar_t head[256];  // room for every field at its widest (11 characters per number)
  std::swprintf(head, std::size(head),
                L"{\"Date\":\"%04d-%02d-%02d %02d:%02d:%02d\",\"ThreadId\":\"0x%04X\",\"LogType\":\"%02d\","
                L"\"ServiceLogLevel\":\"%01d\",\"LogLevel\":\"%01d\",\"ErrorNo\":\"",
                t.year, t.month, t.day, t.hour, t.minute, t.second, threadId & 0xFFFFu, record.category,
                static_cast<int>(record.serviceLevel), static_cast<int>(record.level));
  static const std::wstring kClose = L"\" }";
  const std::size_t budget = kMaxRecordChars - kClose.size();
  std::wstring out = head;
  appendEscaped(out, cut(errorSymbol, kErrorFieldChars), budget);
  out += L"\",\"ErrorString\":\"";
  appendEscaped(out, cut(errorText, kErrorFieldChars), budget);
  out += L"\",\"Log\":\"";
  appendEscaped(out, record.message, budget);
  out += kClose;
  out += L"\r\n";
  return out;
}

std::wstring QZLogManager::buildLine(const std::wstring& location, const std::wstring& record) {
  std::wstring line;
  if (location.size() < kLocationWidth) line.assign(kLocationWidth - location.size(), L' ');
  line += location;
  line += L"^ ";
  line += record;
  return line;
}

void QZLogManager::write(const LogRecord& record) {
  const QZErrorText error =
      QZStringTableManager::getInstance().getErrorText(stringTableCategorySymbolNo(), record.errorNo);
  const std::wstring text = buildRecord(_clock(), _threadId(), record, error.symbol, error.text);
  enqueue(record, text);
  // Until the first write is done, ask for the log folder before taking the start-up lock: it may
  // build the game-service configuration, and a thread inside that construction logs (and so waits
  // for the start-up lock) while this one would wait for the construction.
  std::wstring logFolder;
  if (!_firstWriteDone.load(std::memory_order_acquire) && _logFolderProvider) logFolder = _logFolderProvider();
  writeStartup(buildLine(record.location, text), logFolder);
}

void QZLogManager::enqueue(const LogRecord& record, const std::wstring& text) {
  const std::wstring tag = cut(platform::utf8ToWide(record.tag), kShortFieldChars);
  const std::wstring category = cut(getLogCategoryName(record.category), kShortFieldChars);
  std::lock_guard<std::mutex> lock(_queueMutex);
  auto push = [&](std::wstring piece, std::size_t remaining) {
    if (_queue.size() >= kQueueCapacity) _queue.pop_front();  // nothing drains the queue: keep the newest
    _queue.push_back({tag, category, std::move(piece), remaining});
  };
  if (text.empty()) {
    push(L" ", 0);
    return;
  }
  for (std::size_t at = 0; at < text.size(); at += kQueuePieceChars) {
    push(text.substr(at, kQueuePieceChars), text.size() - at);
  }
}

void QZLogManager::writeStartup(const std::wstring& line, const std::wstring& logFolder) {
  QZScopeLocker guard(_startupLock);
  // Only a writer that saw the first write not done yet asked for the folder; the first of them to
  // get here fixes it for the run.
  const bool first = !_firstWriteDone.load(std::memory_order_relaxed);
  if (first) {
    _logFolder = logFolder;
    _firstWriteDone.store(true, std::memory_order_release);
  }
  std::error_code ignored;
  if (!_logFolder.empty()) std::filesystem::create_directory(toPath(_logFolder), ignored);

  writeDebugOutput(line);

  if (first) _startupText = formatStringW(L"START_LOG(Version = %d)\n", kStartupLogVersion);
  if (_startupText.size() + line.size() > kStartupTextLimit) {
    // Keep the version line and the newest lines.
    const std::size_t headEnd = _startupText.find(L'\n') + 1;
    const std::size_t excess = _startupText.size() + line.size() - kStartupTextLimit;
    // Drop whole lines: up to the end of the line that holds the last character to go.
    std::size_t end = _startupText.find(L'\n', headEnd + excess - 1);
    end = end == std::wstring::npos ? _startupText.size() : end + 1;
    _startupText.erase(headEnd, end - headEnd);
  }
  _startupText += line;

  if (first) {
    const LogLocalTime t = _clock();
    // Fixed for the rest of the run, also when the clock passes a minute.
    _startupFile = formatStringW(L"%sStartupLog_%04d%02d%02d%02d%02d.log", _logFolder.c_str(), t.year, t.month,
                                 t.day, t.hour, t.minute);
  }
  if (_startupFile.empty()) return;
  std::FILE* file = std::fopen(platform::wideToUtf8(_startupFile).c_str(), "a");
  if (!file) return;  // a log that cannot be opened is skipped
  if (first) std::fprintf(file, "Version = %d \n", kStartupLogVersion);
  const std::string narrow = platform::wideToUtf8(line);
  std::fwrite(narrow.data(), 1, narrow.size(), file);
  std::fclose(file);
}

std::vector<LogQueueEntry> QZLogManager::queuedEntries() const {
  std::lock_guard<std::mutex> lock(_queueMutex);
  return {_queue.begin(), _queue.end()};
}

std::wstring QZLogManager::startupText() const {
  QZScopeLocker guard(_startupLock);
  return _startupText;
}

std::wstring QZLogManager::startupLogPath() const {
  QZScopeLocker guard(_startupLock);
  return _startupFile;
}

}  // namespace qz
