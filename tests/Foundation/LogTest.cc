/*
 * Tests the log writer: the name tables for categories, levels and service levels, the exact text
 * of a record and its line, escaping and cutting of long messages, and a QZLogManager built with
 * an injected log folder, clock and thread id. Through that manager the tests follow each write to
 * the start-up log file, the debugger output, the bounded queue of pieces and the in-memory
 * start-up text. Process-wide tests then drive the QZ_LOGXX macros: the default sink writing the
 * start-up log under the game folder, a first log racing the service-configuration build in a
 * child process, the reports raised for critical and service errors, and a log made from inside
 * the sink.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Common.h"
#include "Foundation/QZDebugOutput.h"
#include "Foundation/QZGameServiceType.h"
#include "Foundation/QZLogManager.h"
#include "Platform/TextCodec.h"
#include "tests/support/Fakes.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Captures the debugger output for its lifetime.
class DebugCapture {
 public:
  DebugCapture() {
    // The sink may be called from several writer threads at once, so appends to the text take the
    // mutex.
    _previous = qz::setDebugOutput([this](const std::wstring& text) {
      std::lock_guard<std::mutex> lock(_mutex);
      _text += text;
    });
  }
  // Restores the sink that was active before, so captures nest and later tests get the normal
  // output back.
  ~DebugCapture() { qz::setDebugOutput(_previous); }
  std::wstring text() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _text;
  }

 private:
  mutable std::mutex _mutex;
  std::wstring _text;
  qz::DebugOutputSink _previous;
};

// The defaults give category 2, service level DataError and level Warning, which the golden record
// shows as "02", "3" and "2".
qz::LogRecord makeRecord(std::wstring message, std::wstring location = L"File.cc(12): ") {
  qz::LogRecord r;
  r.tag = "UNKNOWN";
  r.category = 2;
  r.serviceLevel = qz::eServiceLog_DataError;
  r.level = qz::eLogWarning;
  r.errorNo = 31;
  r.message = std::move(message);
  r.location = std::move(location);
  return r;
}

// Parses a record (without its CR LF) as JSON; returns the "Log" field.
std::string parseLogField(const std::wstring& record) {
  EXPECT_GE(record.size(), 2u);
  // Every record ends with the Log field's closing quote, a space, the brace and CR LF.
  EXPECT_EQ(record.substr(record.size() - 5), L"\" }\r\n");
  rapidjson::Document doc;
  // The CR LF is cut off before parsing, and the wide text is turned into UTF-8 for rapidjson.
  const std::string utf8 = platform::wideToUtf8(record.substr(0, record.size() - 2));
  doc.Parse(utf8.c_str());
  EXPECT_FALSE(doc.HasParseError()) << utf8;
  // A broken record yields "<invalid>" so callers can compare against it instead of reading a
  // missing member.
  if (doc.HasParseError() || !doc.HasMember("Log")) return "<invalid>";
  return doc["Log"].GetString();
}

TEST(LogLevels, NameTables) {
  const struct {
    int value;
    const wchar_t* category;
    const wchar_t* level;
    const wchar_t* service;
  } rows[] = {
      {0, L"Absolute", L"", L"ServiceLog_None"},
      {1, L"OutputDebugString", L"", L"ServiceLog_Shutdown"},
      {2, L"BRUME_LOG", L"LogWarning", L"ServiceLog_Error"},
      {3, L"Engine_LOG", L"LogAlert", L"ServiceLog_DataError"},
      {4, L"{UnknownCategory}", L"LogError", L""},
      {5, L"{UnknownCategory}", L"LogCritical", L""},
      {6, L"{UnknownCategory}", L"LogStop", L""},
      {-1, L"{UnknownCategory}", L"", L""},
  };
  for (const auto& row : rows) {
    EXPECT_STREQ(qz::getLogCategoryName(row.value), row.category) << row.value;
    // The same number is tried as a category, a level and a service level; numbers outside a
    // table, such as 4 for service levels and -1 for all three, give the unknown-category text or
    // an empty text, and levels 0 and 1 have no name either.
    EXPECT_STREQ(qz::getLogLevelName(static_cast<qz::ELogLevel>(row.value)), row.level) << row.value;
    EXPECT_STREQ(qz::getServiceLogLevelName(static_cast<qz::EServiceLogLevel>(row.value)), row.service) << row.value;
  }
}

TEST(LogRecordText, GoldenRecordAndLine) {
  const qz::LogLocalTime t{2026, 3, 4, 5, 6, 7};
  const std::wstring record =
      qz::QZLogManager::buildRecord(t, 0x12345, makeRecord(L"hello"), L"--", L"--");
  // The thread id 0x12345 shows as "0x2345", only its low four hex digits.
  EXPECT_EQ(record,
            L"{\"Date\":\"2026-03-04 05:06:07\",\"ThreadId\":\"0x2345\",\"LogType\":\"02\",\"ServiceLogLevel\":\"3\","
            L"\"LogLevel\":\"2\",\"ErrorNo\":\"--\",\"ErrorString\":\"--\",\"Log\":\"hello\" }\r\n");
  // The 13-character location is right-aligned in a 50-character column by 37 leading spaces, then
  // "^ " and the record follow.
  EXPECT_EQ(qz::QZLogManager::buildLine(L"File.cc(12): ", L"R"), std::wstring(37, L' ') + L"File.cc(12): ^ R");
  const std::wstring longLocation(60, L'l');  // a wider location is written whole
  EXPECT_EQ(qz::QZLogManager::buildLine(longLocation, L"R"), longLocation + L"^ R");
}

TEST(LogRecordText, FieldsAreEscapedAndLongTextIsCutInsideTheRecord) {
  const qz::LogLocalTime t;
  const struct {
    std::wstring message;
    std::wstring symbol;
  } rows[] = {
      {L"quote \" backslash \\ tab \t", L"--"},
      {L"line\r\nbreak \x01 bell", L"S\"Y"},
      {std::wstring(3000, L'x'), L"--"},
      {std::wstring(1780, L'"'), L"--"},  // escapes straddle the cut
      {L"", L""},
  };
  for (const auto& row : rows) {
    const std::wstring record = qz::QZLogManager::buildRecord(t, 1, makeRecord(row.message), row.symbol, L"--");
    // A record may reach kMaxRecordChars before its trailing CR LF, never more.
    EXPECT_LE(record.size(), qz::QZLogManager::kMaxRecordChars + 2);
    const std::string log = parseLogField(record);
    const std::string want = platform::wideToUtf8(row.message);
    // Records shorter than the limit must carry the whole message; at or above it, only a prefix
    // may survive.
    if (record.size() < qz::QZLogManager::kMaxRecordChars) {
      EXPECT_EQ(log, want);
    } else {
      // In the 1780-quote row each quote doubles to \" when escaped, so the cut falls among
      // escapes and must still leave JSON that parses.
      EXPECT_EQ(want.compare(0, log.size(), log), 0) << "the cut keeps a prefix of the text";
      // More than 800 bytes must remain, so the cut trims the message rather than dropping it.
      EXPECT_GT(log.size(), 800u);
    }
  }
}

struct StartupLogFixture : ::testing::Test {
  qztest::TempDir dir;
  qz::LogLocalTime now{2026, 12, 12, 18, 59, 30};
  fs::path logFolder() const { return dir / "game/Log"; }
  qz::QZLogManager make() {
    std::error_code ec;
    // Only the game folder is created here; the write itself must create game/Log.
    fs::create_directory(dir / "game", ec);  // the game folder exists; its log folder is made by the log
    // The three callbacks give the log folder with a trailing slash, the current value of now, and
    // the thread id 7.
    return qz::QZLogManager([this] { return platform::utf8ToWide(logFolder().string() + "/"); },
                            [this] { return now; }, [] { return 7u; });
  }
};

TEST_F(StartupLogFixture, FirstWriteCreatesFolderVersionLineAndFileNameFixedForTheRun) {
  DebugCapture debug;
  qz::QZLogManager log = make();
  // No file exists before the first write, so the path is still empty.
  EXPECT_TRUE(log.startupLogPath().empty());
  log.write(makeRecord(L"first"));
  now.minute = 0;
  // Moving the clock to 19:00 after the first write must not start a new file: the name keeps
  // 18:59.
  now.hour = 19;  // the clock passes a minute: the same file is used
  log.write(makeRecord(L"second"));

  // The name comes from the first write's time, 2026-12-12 18:59, as year, month, day, hour and
  // minute.
  const fs::path file = logFolder() / "StartupLog_202612121859.log";
  EXPECT_EQ(log.startupLogPath(), platform::utf8ToWide(file.string()));
  ASSERT_TRUE(fs::exists(file));
  // Exactly one file in the folder shows the second write went to the same file.
  EXPECT_EQ(std::distance(fs::directory_iterator(logFolder()), fs::directory_iterator()), 1);
  const std::string text = qztest::readFile(file);
  const std::string line1 = platform::wideToUtf8(qz::QZLogManager::buildLine(
      L"File.cc(12): ", qz::QZLogManager::buildRecord({2026, 12, 12, 18, 59, 30}, 7, makeRecord(L"first"), L"--", L"--")));
  const std::string line2 = platform::wideToUtf8(qz::QZLogManager::buildLine(
      L"File.cc(12): ", qz::QZLogManager::buildRecord(now, 7, makeRecord(L"second"), L"--", L"--")));
  // The file starts with a version line, then each line in write order; the in-memory start-up
  // text uses a different header for the same version.
  EXPECT_EQ(text, "Version = 465562 \n" + line1 + line2);
  EXPECT_EQ(log.startupText(), L"START_LOG(Version = 465562)\n" + platform::utf8ToWide(line1 + line2));
  // The debugger receives only the lines, without the version header.
  EXPECT_EQ(debug.text(), platform::utf8ToWide(line1 + line2));  // the debugger output has each line
}

TEST_F(StartupLogFixture, UnopenableFileIsSkippedAndTheDebugOutputStillGetsTheLine) {
  DebugCapture debug;
  // A plain file named game blocks the creation of game/Log, so the start-up log cannot be opened.
  qztest::writeFile(dir / "game", "a file where the game folder should be");
  qz::QZLogManager log = make();
  log.write(makeRecord(L"nowhere"));
  // The line still reaches the debugger and the start-up text even though no file was written.
  EXPECT_NE(debug.text().find(L"\"Log\":\"nowhere\""), std::wstring::npos);
  EXPECT_NE(log.startupText().find(L"nowhere"), std::wstring::npos);
}

TEST_F(StartupLogFixture, QueueKeepsPiecesAndIsBounded) {
  DebugCapture debug;
  qz::QZLogManager log = make();
  // A 1500-character message makes a line longer than one queue piece, so it is split into two
  // entries.
  log.write(makeRecord(std::wstring(1500, L'm')));
  auto entries = log.queuedEntries();
  ASSERT_EQ(entries.size(), 2u);
  const std::size_t total = entries[0].text.size() + entries[1].text.size();
  EXPECT_EQ(entries[0].text.size(), qz::QZLogManager::kQueuePieceChars);
  // remaining counts the characters from an entry to the end of its line: the first entry holds
  // the total, the second the total minus one piece.
  EXPECT_EQ(entries[0].remaining, total);
  EXPECT_EQ(entries[1].remaining, total - qz::QZLogManager::kQueuePieceChars);
  EXPECT_EQ(entries[0].tag, L"UNKNOWN");
  EXPECT_EQ(entries[0].categoryName, L"BRUME_LOG");

  // kQueueCapacity further writes are enough to push out both pieces of the long line.
  for (std::size_t i = 0; i < qz::QZLogManager::kQueueCapacity; ++i) log.write(makeRecord(L"short"));
  entries = log.queuedEntries();
  EXPECT_EQ(entries.size(), qz::QZLogManager::kQueueCapacity);
  // The oldest entries go first, so the front is now one of the short lines.
  EXPECT_NE(entries.front().text.find(L"short"), std::wstring::npos);  // the oldest were dropped
}

TEST_F(StartupLogFixture, StartupTextKeepsItsVersionLineAndTheNewestLinesWithinItsLimit) {
  DebugCapture debug;
  qz::QZLogManager log = make();
  const std::size_t perLine = 1700;
  // Fifty more lines of about 1700 characters than the limit can hold make sure older lines must
  // be dropped.
  const std::size_t count = qz::QZLogManager::kStartupTextLimit / perLine + 50;
  for (std::size_t i = 0; i < count; ++i) log.write(makeRecord(std::to_wstring(i) + std::wstring(perLine, L'.')));
  const std::wstring text = log.startupText();
  EXPECT_LE(text.size(), qz::QZLogManager::kStartupTextLimit);
  // The header stays at the very start however many lines are dropped.
  EXPECT_EQ(text.rfind(L"START_LOG(Version = 465562)\n", 0), 0u);
  EXPECT_NE(text.find(L"\"Log\":\"" + std::to_wstring(count - 1) + L"."), std::wstring::npos);
  // The first line written, whose message starts "0.", must be gone.
  EXPECT_EQ(text.find(L"\"Log\":\"0."), std::wstring::npos);
  const std::size_t second = text.find(L'\n') + 1;  // whole lines only: the next line starts with its location
  // Dropping whole lines means the line after the header begins with the location's 37 padding
  // spaces, not with the middle of a record.
  EXPECT_EQ(text.substr(second, 37), std::wstring(37, L' '));
}

TEST_F(StartupLogFixture, ConcurrentWritersNeverMixLines) {
  DebugCapture debug;
  qz::QZLogManager log = make();
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      // Each thread writes its own letter, so interleaved writes would break a line's JSON or the
      // line count.
      for (int i = 0; i < kEach; ++i) log.write(makeRecord(std::wstring(200, static_cast<wchar_t>(L'a' + t))));
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string text = qztest::readFile(logFolder() / "StartupLog_202612121859.log");
  std::size_t lines = 0;
  // Starts after the version line; each following line must end in a newline and hold one JSON
  // record after its location.
  for (std::size_t at = text.find('\n') + 1; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at + 1);
    const std::size_t open = line.find("{");
    ASSERT_NE(open, std::string::npos);
    EXPECT_NE(parseLogField(platform::utf8ToWide(line.substr(open))), "<invalid>");
    at = end + 1;
  }
  // 4 threads times 50 writes give 200 lines.
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kEach));
}

// The process-wide writer in a game folder: the start-up log lands in slot 3 ("<base>/Log/").
TEST(FoundationLog, DefaultSinkWritesTheStartupLogOnce) {
  qztest::TempDir dir;
  fs::create_directories(dir / "game/bin");
  // The current directory is game/bin, so the base folder is game and the start-up log goes to
  // game/Log.
  qztest::ScopedCurrentDir cwd(dir / "game/bin");
  DebugCapture debug;
  const std::wstring location = L"Here.cc(1): ";
  QZ_LOGXX_FUNC("UNKNOWN", true, 0, qz::eLogMessage, 0, L"one", location.c_str());
  QZ_LOGXX_FUNC("UNKNOWN", true, 0, qz::eLogError, 0, L"two", location.c_str());
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir / "game/Log")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("StartupLog_", 0), 0u);
  const std::string text = qztest::readFile(files[0]);
  EXPECT_EQ(text.rfind("Version = 465562 \n", 0), 0u);
  // The version line appears once even though two messages were logged.
  EXPECT_EQ(text.find("Version = ", 1), std::string::npos);
  EXPECT_NE(text.find("\"Log\":\"one\" }\r\n"), std::string::npos);
  // eLogError prints as LogLevel 4, matching the name table.
  EXPECT_NE(text.find("\"LogLevel\":\"4\",\"ErrorNo\":\"--\",\"ErrorString\":\"--\",\"Log\":\"two\" }\r\n"),
            std::string::npos);
  // "Here.cc(1): " is padded on the left to the same column, so the debugger text shows the
  // location followed by "^ {".
  EXPECT_NE(debug.text().find(L"Here.cc(1): ^ {"), std::wstring::npos);
}

// A first log on one thread while another thread builds the game-service configuration, and that
// construction logs (an unknown RES and no "Resource.ini"). The first writer asks for the log
// folder, which waits for the construction; the construction's own log must not wait for the
// first writer. Run in a child process with a bounded wait, so a deadlock fails the test.
TEST(FoundationLog, FirstLogWhileAnotherThreadBuildsTheServiceConfiguration) {
  // The threadsafe style re-executes the test binary for the child instead of only forking, since
  // the child starts its own threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qztest::TempDir dir;
        const fs::path base = dir / "game";
        fs::create_directories(base / "bin");
        setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
        qztest::ScopedCurrentDir cwd(base / "bin");
        // "service.ini" as a pipe: the construction waits in its read until this thread writes.
        const fs::path serviceIni = base / "service.ini";
        if (mkfifo(serviceIni.c_str(), 0600) != 0) std::_Exit(3);

        std::atomic<int> finished{0};
        std::thread builder([&] {
          // Reading service.ini blocks here until the main thread writes into the pipe, which
          // holds the configuration build open.
          QZGameServiceType::getInstance();
          ++finished;
        });
        const int pipe = open(serviceIni.c_str(), O_WRONLY);  // returns once the builder reads
        std::thread logger([&] {
          // Started while the build is blocked; its request for the log folder waits for the
          // build, and the build's own log for the unknown RES must then get through without
          // waiting for this writer.
          QZ_LOGXX_FUNC("UNKNOWN", true, 0, qz::eLogMessage, 0, L"first", L"First.cc(1): ");
          ++finished;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the logger waits for the build
        const std::string text = "[SERVICE]\nTYPE=KR\nRES=_BAD_\n";
        if (pipe < 0 || write(pipe, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
        close(pipe);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
          // Each thread adds one to finished when done; the loop polls it for at most five
          // seconds.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (finished.load() < 2) {
          std::fprintf(stderr, "no progress: deadlock\n");
          // Exit codes: 3 for a setup failure, 1 for no progress, 2 when the log folder is empty
          // or the nation index differs from the expected one, and 0 for success, which
          // EXPECT_EXIT requires.
          std::_Exit(1);  // the threads are stuck; end the child without joining them
        }
        builder.join();
        logger.join();
        const bool logged = fs::exists(base / "Log") && !fs::is_empty(base / "Log");
        std::_Exit(logged && QZGameServiceType::getInstance().getResourceNationIndex() == 24 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FoundationLog, CriticalMessagesAndServiceErrorsRaiseReports) {
  qztest::LogRecorder logs;
  qztest::AssertionRecorder asserts;
  // Reports come from a critical or stop level on plain logs, and from the Shutdown or Error
  // service level on service logs; a service log at DataError does not report even when critical.
  const struct {
    bool service;
    qz::EServiceLogLevel serviceLevel;
    qz::ELogLevel level;
    const char* owner;  // null: no report
    const char* expression;
  } rows[] = {
      {false, qz::eServiceLog_None, qz::eLogError, nullptr, nullptr},
      {false, qz::eServiceLog_None, qz::eLogCritical, "UNKNOWN", "((eLogCritical != level) && (eLogStop != level))"},
      {false, qz::eServiceLog_None, qz::eLogStop, "UNKNOWN", "((eLogCritical != level) && (eLogStop != level))"},
      {true, qz::eServiceLog_DataError, qz::eLogCritical, nullptr, nullptr},
      {true, qz::eServiceLog_None, qz::eLogMessage, nullptr, nullptr},
      {true, qz::eServiceLog_Shutdown, qz::eLogMessage, "TAG",
       "(eServiceLog_Error != serviceLogLevel && eServiceLog_Shutdown != serviceLogLevel)"},
      {true, qz::eServiceLog_Error, qz::eLogMessage, "TAG",
       "(eServiceLog_Error != serviceLogLevel && eServiceLog_Shutdown != serviceLogLevel)"},
  };
  for (const auto& row : rows) {
    // Clearing per row lets each row's count start at zero.
    asserts.clear();
    if (row.service) QZ_LOGXXXXX_SVC_FUNC("TAG", true, 0, row.serviceLevel, row.level, 0, L"msg\u00e9", L"L: ");
    else QZ_LOGXX_FUNC("TAG", true, 0, row.level, 0, L"msg\u00e9", L"L: ");
    if (!row.owner) {
      EXPECT_EQ(asserts.count(), 0u) << row.serviceLevel << "/" << row.level;
      continue;
    }
    ASSERT_EQ(asserts.count(), 1u) << row.serviceLevel << "/" << row.level;
    const qz::AssertionReport report = asserts.reports()[0];
    EXPECT_EQ(report.owner, row.owner);
    EXPECT_EQ(report.expression, row.expression);
    // The é of the message reaches the report as the UTF-8 bytes C3 A9.
    EXPECT_EQ(report.message, "msg\xc3\xa9");
    EXPECT_EQ(report.sourceFile, "Common");
  }
  // Every row still produces one record, whether or not it reported.
  EXPECT_EQ(logs.records().size(), std::size(rows));
}

TEST(FoundationLog, MessageLoggedByTheWriterItselfGoesToTheDebugOutputOnly) {
  DebugCapture debug;
  int sinkCalls = 0;
  // The sink runs with log writing turned off, so a message logged inside it must not reach the
  // sink again.
  const qz::LogSink previous = qz::setLogSink([&](const qz::LogRecord&) {
    ++sinkCalls;
    EXPECT_FALSE(qz::isLogWritingAllowed());
    QZ_LOGXX_FUNC("UNKNOWN", true, 0, qz::eLogMessage, 0, L"nested", L"In.cc(2): ");
  });
  QZ_LOGXX_FUNC("UNKNOWN", true, 0, qz::eLogMessage, 0, L"outer", L"Out.cc(1): ");
  qz::setLogSink(previous);
  // One call shows the nested message did not re-enter the sink; it appears only in the debugger
  // output.
  EXPECT_EQ(sinkCalls, 1);
  // Writing is allowed again after the outer call returns.
  EXPECT_TRUE(qz::isLogWritingAllowed());
  EXPECT_NE(debug.text().find(L"In.cc(2): ^ nested"), std::wstring::npos);
}

}  // namespace
