/*
 * Tests the patch log's process-wide state: a file path set with setLogFilePath, lines written by
 * writeLog, and their echo on standard output. Nothing is written while no path is set; once one
 * is, each line gets a timestamp and a level tag, is appended to the file and echoed to standard
 * output, but only when the file can be written. The file is opened by the first line and stays
 * open until the path changes or is cleared, and the fixture's TearDown clears it so no test
 * leaves logging on. Descriptor counts come from /proc/self/fd, so these tests rely on Linux.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QZLauncherCEF/environment/PatchLog.h"
#include "tools/fixtures/TempDir.h"

namespace {

using qztest::readFile;
using qztest::writeFile;

// Descriptors of this process open on `file`.
int openDescriptorsOf(const std::filesystem::path& file) {
  int count = 0;
  std::error_code ec;
  // Each entry is a symbolic link to what the descriptor refers to; if the directory cannot be
  // read, ec is set, the loop runs zero times and the count is 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    // A link that cannot be read is skipped, since a descriptor may close between listing and
    // reading.
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    // Comparison is by path, so `file` has to match the kernel's form of the path exactly.
    if (!linkError && target == file) ++count;
  }
  return count;
}

class PatchLogTest : public testing::Test {
 protected:
  // Clearing the path closes any open log and turns logging off for the tests that follow.
  void TearDown() override { setLogFilePath(nullptr); }
  qztest::TempDir dir;
  // Initialised after dir because members are built in declaration order.
  std::filesystem::path log = dir / "update.log";
  std::wstring logW() const { return log.wstring(); }
};

TEST_F(PatchLogTest, NothingAnywhereWhileNoLogFileIsSet) {
  testing::internal::CaptureStdout();
  writeLog(__LINE__, ePatchLog_Error, L"[%s] lost", L"PATCHER");
  // Standard output stays silent too, so the echo happens only alongside a file write.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists(log));

  setLogFilePath(logW().c_str());
  setLogFilePath(L"");  // off again
  writeLog(__LINE__, ePatchLog_Info, L"also lost");
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(PatchLogTest, LevelTagsAndLineLayout) {
  setLogFilePath(logW().c_str());
  struct Case {
    int level;
    const char* tag;
  } cases[] = {{0, "[HEADER\t]"}, {1, "[INFO\t]"}, {2, "[WARN\t]"}, {3, "[ERROR\t]"}, {7, "[UNKNOWN]"}, {-1, "[UNKNOWN]"}};
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    writeLog(__LINE__, static_cast<EPatchLogLevel>(c.level), L"[%s] level %d", L"PATCHER", c.level);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string written = readFile(log);
  EXPECT_EQ(printed, written) << "standard output echoes the file";

  std::string expectedPattern;
  for (const auto& c : cases) {
    // Escapes '[' and ']' so the tag matches literally inside the pattern; the tab stays as it is.
    std::string tag = std::regex_replace(std::string(c.tag), std::regex(R"([\[\]])"), R"(\$&)");
    // Each expected line is a date and time to the second, the tag, then the formatted message,
    // e.g. for level 2 "[WARN\t] [PATCHER] level 2".
    expectedPattern += R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )" + tag + R"( \[PATCHER\] level )" +
                       std::to_string(c.level) + "\n";
  }
  // regex_match needs the whole file to match, so any extra, missing or reordered line fails.
  EXPECT_TRUE(std::regex_match(written, std::regex(expectedPattern))) << written;
}

TEST_F(PatchLogTest, AppendsToAnExistingFile) {
  writeFile(log, "earlier line\n");
  setLogFilePath(logW().c_str());
  writeLog(__LINE__, ePatchLog_Info, L"next");
  const std::string text = readFile(log);
  // rfind from position 0 checks that the file still begins with the earlier text, so it was
  // appended to, not truncated.
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u);
  EXPECT_NE(text.find("[INFO\t] next\n"), std::string::npos);
}

TEST_F(PatchLogTest, WideFormatsKeepTheirWindowsMeaningAndWriteUtf8) {
  setLogFilePath(logW().c_str());
  testing::internal::CaptureStdout();
  // As in Windows wide printf, %s takes a wide string, %S a narrow one, %I64d a 64-bit integer and
  // %c a wide character; the output is UTF-8, including a character above U+FFFF.
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s|%S|%I64d|%c", L"PATCHER", L"Gr\u00f6\u00dfe \u65e5\u672c \U0001F600",
           "na\xC3\xAFve", static_cast<long long>(1) << 40, L'\u00e9');
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string expected =
      "[PATCHER] Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80|na\xC3\xAFve|1099511627776|\xC3\xA9\n";
  EXPECT_NE(readFile(log).find(expected), std::string::npos) << readFile(log);
  EXPECT_NE(printed.find(expected), std::string::npos);
}

TEST_F(PatchLogTest, LongMessageIsCutAndTerminated) {
  setLogFilePath(logW().c_str());
  const std::wstring longText(3000, L'x');
  writeLog(__LINE__, ePatchLog_Warn, L"%s", longText.c_str());
  writeLog(__LINE__, ePatchLog_Info, L"after");
  const std::string text = readFile(log);
  // A 3000-character message is cut to 2047 characters and still ends with a newline.
  EXPECT_NE(text.find("[WARN\t] " + std::string(2047, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(2048, 'x')), std::string::npos);
  // The next line is intact, so the cut leaves no unterminated text behind.
  EXPECT_NE(text.find("[INFO\t] after\n"), std::string::npos);
}

TEST_F(PatchLogTest, FilesAboveFiftyMebibytesAreEmptiedWhenSet) {
  struct Case {
    std::uintmax_t size;
    std::uintmax_t after;
  } cases[] = {{0, 0}, {kPatchLogResetSize, kPatchLogResetSize}, {kPatchLogResetSize + 1, 0}, {kPatchLogResetSize * 2, 0}};
  for (const auto& c : cases) {
    writeFile(log, "");
    std::filesystem::resize_file(log, c.size);  // sparse: no real 50 MiB written
    setLogFilePath(logW().c_str());
    EXPECT_EQ(std::filesystem::file_size(log), c.after) << c.size;
  }
  // A log that grew past the limit while open is emptied when the path is set again, and the next
  // line starts the file anew.
  testing::internal::CaptureStdout();
  writeLog(__LINE__, ePatchLog_Info, L"open");
  std::filesystem::resize_file(log, kPatchLogResetSize + 1);
  // The first writeLog opened the file; growing it past the limit and setting the same path again
  // empties it although it is already open.
  setLogFilePath(logW().c_str());
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
  writeLog(__LINE__, ePatchLog_Info, L"fresh");
  testing::internal::GetCapturedStdout();
  // The fresh line sits at the very end and the file is under 100 bytes, so nothing written before
  // the reset remains.
  EXPECT_EQ(readFile(log).rfind("[INFO\t] fresh\n"), readFile(log).size() - std::string("[INFO\t] fresh\n").size());
  EXPECT_LT(std::filesystem::file_size(log), 100u);
  // A path that does not exist yet is kept and created by the first line.
  const auto fresh = dir / "sub" / "fresh.log";
  std::filesystem::create_directories(fresh.parent_path());
  // Setting a path to a file that does not exist creates nothing; getLogFilePath still reports it.
  setLogFilePath(fresh.wstring().c_str());
  EXPECT_EQ(getLogFilePath(), fresh.wstring());
  EXPECT_FALSE(std::filesystem::exists(fresh));
  writeLog(__LINE__, ePatchLog_Info, L"x");
  EXPECT_TRUE(std::filesystem::exists(fresh));
}

// The file stays open between lines (one open for the run, not one per line), every line can be
// read at once, and changing or clearing the path lets go of the file.
TEST_F(PatchLogTest, KeepsTheFileOpenAndFlushesEveryLine) {
  const auto other = dir / "other.log";
  setLogFilePath(logW().c_str());
  EXPECT_EQ(openDescriptorsOf(log), 0) << "opened only by the first line";
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    writeLog(__LINE__, ePatchLog_Info, L"line %d", i);
    // readFile opens the file separately, so finding the line there shows it left the logger's
    // buffer before writeLog returned.
    EXPECT_NE(readFile(log).find("line " + std::to_string(i) + "\n"), std::string::npos);
    EXPECT_EQ(openDescriptorsOf(log), 1);
  }
  setLogFilePath(other.wstring().c_str());
  writeLog(__LINE__, ePatchLog_Info, L"elsewhere");
  // Once a line has gone to the new path, no descriptor is left on the old file.
  EXPECT_EQ(openDescriptorsOf(log), 0);
  EXPECT_EQ(openDescriptorsOf(other), 1);
  setLogFilePath(nullptr);
  EXPECT_EQ(openDescriptorsOf(other), 0);
  testing::internal::GetCapturedStdout();
  // The line written after the switch went only to the new file.
  EXPECT_EQ(readFile(log).find("elsewhere"), std::string::npos);
}

// A log removed while it is open is started anew by the next line, not written into the void.
TEST_F(PatchLogTest, ALogDeletedDuringTheRunIsStartedAnew) {
  setLogFilePath(logW().c_str());
  testing::internal::CaptureStdout();
  writeLog(__LINE__, ePatchLog_Info, L"before");
  std::filesystem::remove(log);
  // An unlinked file would swallow this line; finding it below in a file at the same path shows
  // the log was created again.
  writeLog(__LINE__, ePatchLog_Info, L"after");
  testing::internal::GetCapturedStdout();
  const std::string text = readFile(log);
  // The new file lacks the earlier line, so it was created afresh, not restored.
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_NE(text.find("[INFO\t] after\n"), std::string::npos);
}

TEST_F(PatchLogTest, UnwritableLogFileWritesNothing) {
  const auto missingFolder = dir / "no-such-folder" / "update.log";
  setLogFilePath(missingFolder.wstring().c_str());
  testing::internal::CaptureStdout();
  writeLog(__LINE__, ePatchLog_Info, L"x");
  // When the file cannot be opened, the stdout echo is skipped as well.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Why the log cannot be written names the file, where it is looked for and the system's reason.
TEST_F(PatchLogTest, LogFileProblemSaysWhyTheFileCannotBeWritten) {
  setLogFilePath(nullptr);
  EXPECT_EQ(logFileProblem(), L"");  // logging off
  setLogFilePath(logW().c_str());
  EXPECT_EQ(logFileProblem(), L"");
  const auto missingFolder = dir / "no-such-folder" / "update.log";
  setLogFilePath(missingFolder.wstring().c_str());
  // An absolute path is named as given, followed by the system's error text for the failed open.
  EXPECT_EQ(logFileProblem(), L"cannot write " + missingFolder.wstring() + L": No such file or directory");
  const std::filesystem::path folder = dir / "game";
  std::filesystem::create_directories(folder / "update.log");
  // Changes the working directory until it goes out of scope, so the relative path below resolves
  // inside folder.
  qztest::ScopedCurrentDir cwd(folder);
  setLogFilePath(L"update.log");
  // A directory named update.log makes the open fail for another reason; for a relative path the
  // message adds the current directory.
  EXPECT_EQ(logFileProblem(), L"cannot write update.log in " + std::filesystem::current_path().wstring() +
                                  L": Is a directory");
}

TEST_F(PatchLogTest, LinesOfSeveralThreadsNeverMix) {
  setLogFilePath(logW().c_str());
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) writeLog(__LINE__, ePatchLog_Info, L"[%s] thread %d line %d", L"PATCHER", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  testing::internal::GetCapturedStdout();
  std::istringstream lines(readFile(log));
  // Each line must match the whole pattern, so text from two threads in one line, or a line split
  // by another write, fails.
  const std::regex pattern(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[INFO\t\] \[PATCHER\] thread [0-3] line \d+)");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(std::regex_match(line, pattern)) << line;
  }
  // 4 threads × 200 lines = 800, so no line was lost or merged.
  EXPECT_EQ(count, 800);
}

}  // namespace
