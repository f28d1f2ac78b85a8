/*
 * Supports tests that check which program a link starts. A generated sh script records its
 * argument count and arguments, argumentRecord builds the expected text in the same format, and
 * waitForRecord polls until the real record appears. runProgramWithOutput runs a desktop tool in a
 * throwaway folder and returns its exit code with both output streams joined.
 */
#include "tests/support/UrlHandlerProbe.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace qztest {

namespace {

// A single-quoted shell word.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void writeArgumentRecorder(const std::filesystem::path& program, const std::filesystem::path& record) {
  const std::string target = shellQuote(record.string());
  const std::string temp = shellQuote(record.string() + ".part");
  // The script writes to a .part file and then renames it, so the record appears only once it is
  // complete.
  writeFile(program, "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > " +
                         temp + " && mv " + temp + " " + target + "\n");
  ::chmod(program.c_str(), 0755);
}

std::string argumentRecord(const std::vector<std::string>& arguments) {
  std::string record = std::to_string(arguments.size()) + "\n";
  for (const std::string& argument : arguments) record += "[" + argument + "]\n";
  return record;
}

std::string waitForRecord(const std::filesystem::path& record, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // Because of the rename, an existing record is already fully written when it is read.
    if (std::filesystem::exists(record, ec)) return readFile(record);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

int runProgramWithOutput(const std::vector<std::string>& argv, std::string& output, int timeoutMs) {
  TempDir dir;
  const ProgramOutput run = runProgramCaptured(argv, dir.path(), {}, timeoutMs);
  // Standard output comes first, then standard error; the two are joined, not interleaved.
  output = run.out + run.err;
  return run.exitCode;
}

}  // namespace qztest
