// The launcher's and the patch engine's log writer. Each call appends one time-stamped line to the
// log file chosen with setLogFilePath ("update.log" during a patch run) and echoes it to standard
// output. While no log file is set, or when it cannot be opened, nothing is written anywhere (see
// logFileProblem).
//
// Line layout: "YYYY-MM-DD HH:MM:SS [INFO\t] message\n" (local time; tags HEADER, INFO, WARN,
// ERROR, other levels UNKNOWN). The text is written as UTF-8 bytes to both the file and standard
// output. Formats are wide printf formats with the Windows meaning (%s = wide text, %S = narrow
// UTF-8 text, %I64d = 64-bit); a message is cut to 2047 characters.
//
// Callers begin the text with a component tag: writeLog(__LINE__, ePatchLog_Info, L"[%s] ...",
// L"PATCHER", ...). Never pass secrets (launch tokens, keys, tickets) to it.
//
// Thread-safe: any thread may log; lines of different threads never mix within a line. The file is
// opened at the first line after setLogFilePath and kept open until the path changes; every line is
// flushed at once, so the log survives a crash and can be read while a run goes on.
#pragma once

#include <cstdint>
#include <string>

enum EPatchLogLevel : int {
  ePatchLog_Header = 0,
  ePatchLog_Info = 1,
  ePatchLog_Warn = 2,
  ePatchLog_Error = 3,
};

// Appends one line. sourceLine is accepted for the callers' convenience and not written.
void writeLog(int sourceLine, EPatchLogLevel level, const wchar_t* format, ...);

// Makes path the log file (an empty or null path turns logging off). A file larger than 50 MiB
// (52,428,800 bytes) is emptied first; a file that cannot be opened is left alone.
void setLogFilePath(const wchar_t* path);

// The current log path (empty while logging is off).
std::wstring getLogFilePath();

// Why the log file cannot be written ("cannot write update.log in /games/x: Read-only file system"),
// or empty when it can or while logging is off. Opens (and creates) the file as the next line would.
std::wstring logFileProblem();

// Size above which setLogFilePath empties the file.
constexpr std::uint64_t kPatchLogResetSize = 52428800;
