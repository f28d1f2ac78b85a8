#include "QZLauncherCEF/environment/PatchLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "Platform/WideFormat.h"

namespace {

constexpr size_t kMessageChars = 2048;  // including the terminator
constexpr size_t kStampChars = 128;

std::mutex g_logMutex;
std::wstring g_logPath;          // guarded by g_logMutex
std::FILE* g_logFile = nullptr;  // the open log, guarded by g_logMutex; null until the first line

const wchar_t* lineFormat(int level) {
  switch (level) {
    case ePatchLog_Header: return L"%s [HEADER\t] %s\n";
    case ePatchLog_Info: return L"%s [INFO\t] %s\n";
    case ePatchLog_Warn: return L"%s [WARN\t] %s\n";
    case ePatchLog_Error: return L"%s [ERROR\t] %s\n";
    default: return L"%s [UNKNOWN] %s\n";
  }
}

std::wstring localTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[kStampChars] = {};
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  return platform::utf8ToWide(stamp);
}

void closeLogFileLocked() {
  if (g_logFile) std::fclose(g_logFile);
  g_logFile = nullptr;
}

// The open log file, opened on first use and again when the file was deleted meanwhile (a removed
// log is started anew rather than written into the void). Null when it cannot be opened.
std::FILE* logFileLocked() {
  if (g_logFile) {
    struct stat info {};
    if (::fstat(fileno(g_logFile), &info) == 0 && info.st_nlink > 0) return g_logFile;
    closeLogFileLocked();
  }
  // Append mode, not inherited by programs the launcher starts; never through a link, and a log with
  // other names (a hard link) is replaced rather than appended to (Platform/NoFollowFile.h).
  const platform::OpenedForWriting opened =
      platform::openForWriting(platform::wideToUtf8(g_logPath), platform::WriteOpen::Keep);
  if (opened.fd < 0) return nullptr;
  g_logFile = ::fdopen(opened.fd, "ab");
  if (!g_logFile) ::close(opened.fd);
  return g_logFile;
}

}  // namespace

void writeLog(int /*sourceLine*/, EPatchLogLevel level, const wchar_t* format, ...) {
  if (!format) return;
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logPath.empty()) return;

  std::FILE* file = logFileLocked();
  if (!file) return;

  wchar_t message[kMessageChars];
  va_list args;
  va_start(args, format);
  platform::vformatWideBuffer(message, kMessageChars, format, args);  // cut texts stay terminated
  va_end(args);

  const std::wstring line = platform::formatWide(lineFormat(level), localTimeStamp().c_str(), message);
  const std::string bytes = platform::wideToUtf8(line);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  // Each line reaches the file at once, so the log is complete up to a crash and readable while
  // the run goes on.
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

void setLogFilePath(const wchar_t* path) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  closeLogFileLocked();
  g_logPath = path ? path : L"";
  if (g_logPath.empty()) return;
  const std::string narrow = platform::wideToUtf8(g_logPath);
  const platform::OpenedForReading current = platform::openForReading(narrow);
  if (current.fd < 0) return;
  ::close(current.fd);
  if (static_cast<std::uint64_t>(current.size) > kPatchLogResetSize) {
    const platform::OpenedForWriting emptied = platform::openForWriting(narrow, platform::WriteOpen::Truncate);
    if (emptied.fd >= 0) ::close(emptied.fd);
  }
}

std::wstring getLogFilePath() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_logPath;
}

std::wstring logFileProblem() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logPath.empty() || logFileLocked()) return std::wstring();
  const int error = errno;
  std::wstring problem = L"cannot write " + g_logPath;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  if (std::filesystem::path(g_logPath).is_relative() && !ec) problem += L" in " + platform::utf8ToWide(folder.string());
  return problem + L": " + platform::utf8ToWide(std::strerror(error != 0 ? error : EIO));
}
