// qzdemogame: the demo game. The demo and the tests install it as "bin64/stonemarrow64.exe" in a
// game folder, so that the launcher's "Start" has a game to start and "game running" and the
// forced game close can be tried on a real process.
//
// At start it writes what it was started with to "demogame-run.txt" in its working folder
// (replaced atomically, so a reader sees all or nothing), one line each:
//   pid <process id>
//   cwd <working folder>
//   arg <argument>          for argv[0], argv[1], ... in order
// with '\\', tab, CR and LF in the texts written as \\, \t, \r and \n. Then it runs until a file
// "demogame-stop" appears in its working folder (it removes it and exits 0), it is sent SIGTERM or
// SIGINT (exit 0), or ten minutes have passed (exit 3), so that a test that failed half-way leaves
// nothing running for long. Exit status 1 when the record cannot be written.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/AtomicFileWriter.h"

namespace {

constexpr char kRecordFile[] = "demogame-run.txt";
constexpr char kStopFile[] = "demogame-stop";
constexpr auto kLifetime = std::chrono::minutes(10);

volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  std::string record = "pid " + std::to_string(::getpid()) + "\ncwd " + escape(cwd.string()) + "\n";
  for (int i = 0; i < argc; ++i) record += "arg " + escape(argv[i]) + "\n";
  if (platform::writeFileAtomically(kRecordFile, record) != 0) {
    std::fprintf(stderr, "qzdemogame: cannot write %s\n", kRecordFile);
    return 1;
  }

  const auto end = std::chrono::steady_clock::now() + kLifetime;
  while (!g_stop) {
    if (std::filesystem::exists(kStopFile, ec)) {
      std::filesystem::remove(kStopFile, ec);
      return 0;
    }
    if (std::chrono::steady_clock::now() >= end) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
