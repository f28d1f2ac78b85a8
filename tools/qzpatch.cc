// qzpatch: the patch engine without a window. In the current folder (the game folder) it installs
// the full client when it is missing and then runs the patch run, as the launcher's patch thread
// does, while a second thread plays the window's part: it pops the patcher's messages and prints
// them as a progress line (percent, bytes, speed, step text). Prompts are answered from the
// command line. Ctrl-C asks the run to stop, as closing the window does.
//
//   qzpatch [--yes | --no] [--silent] [--verify] [--quiet] [--log]
//
// The patch log goes to "update.log"; its echo on standard output is dropped unless --log is
// given, so that standard output carries the progress lines only.
//
// Exit status: 0 when the client is installed and current, 1 when the run failed, 2 on a usage
// error.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/LauncherStartup.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace {

enum class Answer { Default, Yes, No };

struct Options {
  Answer answer = Answer::Default;
  bool silent = false;
  bool verify = false;
  bool quiet = false;
  bool log = false;
};

// Where the progress lines go (standard output as it was at the start).
std::FILE* g_out = stdout;

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) { g_interrupted.store(true); }

// Answers every prompt from the command line and shows it on standard error.
class FlagPrompt : public platform::Prompt {
 public:
  explicit FlagPrompt(Answer answer) : _answer(answer) {}
  platform::PromptAnswer show(const platform::PromptRequest& request) override {
    platform::PromptAnswer answer = request.defaultAnswer;
    const bool yesNo = request.buttons == platform::PromptButtons::YesNo;
    const bool okCancel = request.buttons == platform::PromptButtons::OkCancel;
    if (_answer == Answer::Yes) {
      answer = yesNo ? platform::PromptAnswer::Yes : platform::PromptAnswer::Ok;
    } else if (_answer == Answer::No) {
      answer = yesNo ? platform::PromptAnswer::No : (okCancel ? platform::PromptAnswer::Cancel : platform::PromptAnswer::Ok);
    }
    static const char* const names[] = {"OK", "Cancel", "Yes", "No"};
    std::fprintf(stderr, "\n[%s] %s -> %s\n", platform::wideToUtf8(request.caption).c_str(),
                 platform::wideToUtf8(request.text).c_str(), names[static_cast<int>(answer)]);
    return answer;
  }

 private:
  Answer _answer;
};

std::string formatBytes(std::uint64_t bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

// What the window would show, kept from the messages popped so far.
class ProgressView {
 public:
  explicit ProgressView(bool quiet) : _quiet(quiet), _tty(isatty(fileno(g_out)) != 0) {}

  void take(std::int32_t id, const QZPatcherMessage& m) {
    switch (id) {
      case ePatcherMessage_Status:
        _percent = m.percent;
        if (!m.status.empty() && m.status != _status) {
          _status = m.status;
          printLine(true);
        }
        break;
      case ePatcherMessage_Finished:
        _percent = 100;
        break;
      case ePatcherMessage_DownloadTime:
        break;
      case ePatcherMessage_Percent:
        _subPercent = m.subPercent;
        break;
      case ePatcherMessage_FileBegin:
      case ePatcherMessage_FileProgress:
        _done = m.bytesDone;
        _total = m.bytesTotal;
        _file = m.detail;
        _index = m.index;
        _count = m.count;
        break;
      case ePatcherMessage_TotalSize:
        _total = m.bytesTotal;
        break;
      case 31:
      case 32:
        _fileDone = m.transferDone;
        _fileTotal = m.transferTotal;
        _speed = m.transferSpeed;
        break;
      case ePatcherMessage_ApplyProgress:
        _apply = m.applyPercent;
        _applyName = m.name;
        break;
      default:
        break;
    }
  }

  // The progress line, at most every 250 ms unless forced.
  void printLine(bool force) {
    if (_quiet) return;
    const std::uint32_t now = platform::getTickCount();
    if (!force && now - _lastPrint < 250) return;
    _lastPrint = now;
    std::string line = "[" + std::to_string(_percent) + "%] ";
    if (_total > 0 || _fileTotal > 0) {
      const std::uint64_t done = _done + (_fileDone < _fileTotal ? _fileDone : 0);
      line += formatBytes(done) + " / " + formatBytes(_total) + "  " + formatBytes(_speed) + "/s  ";
    }
    if (_count > 0) line += "file " + std::to_string(_index) + "/" + std::to_string(_count) + " ";
    if (!_file.empty()) line += platform::wideToUtf8(_file) + "  ";
    if (_apply > 0) line += "apply " + std::to_string(_apply) + "%  ";
    line += platform::wideToUtf8(_status);
    if (_tty && !force) {
      std::fprintf(g_out, "\r\033[K%s", line.c_str());
    } else {
      std::fprintf(g_out, "%s%s\n", _tty ? "\r\033[K" : "", line.c_str());
    }
    std::fflush(g_out);
  }

 private:
  bool _quiet;
  bool _tty;
  std::uint32_t _lastPrint = 0;
  std::int32_t _percent = 0;
  std::int32_t _subPercent = 0;
  std::int32_t _index = 0;
  std::int32_t _count = 0;
  std::int32_t _apply = 0;
  std::uint64_t _done = 0;
  std::uint64_t _total = 0;
  std::uint64_t _fileDone = 0;
  std::uint64_t _fileTotal = 0;
  std::uint64_t _speed = 0;
  std::wstring _status;
  std::wstring _file;
  std::wstring _applyName;
};

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--yes") options.answer = Answer::Yes;
    else if (arg == "--no") options.answer = Answer::No;
    else if (arg == "--silent") options.silent = true;
    else if (arg == "--verify") options.verify = true;
    else if (arg == "--quiet") options.quiet = true;
    else if (arg == "--log") options.log = true;
    else return false;
  }
  return true;
}

bool runFlows(const Options& options) {
  QZPatchFlow flow;
  flow.setLogFile(L"update.log");
  initGlobalCurlConfig(L"PATCHER");
  if (!flow.isClientInstalled() && !flow.doInstallFullClient(L"")) return false;
  return flow.doPatch(L"", 0, options.verify);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--yes | --no] [--silent] [--verify] [--quiet] [--log]\n", argv[0]);
    return 2;
  }
  // The launcher environment's start-up (the settings alphabet) comes before the settings are read.
  const std::wstring startupProblem = initLauncherEnvironment();
  if (!startupProblem.empty()) std::fprintf(stderr, "qzpatch: %s\n", platform::wideToUtf8(startupProblem).c_str());
  if (!options.log) {
    // Keep the real standard output for the progress lines; the log's echo goes nowhere.
    const int progressFd = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* out = progressFd >= 0 ? fdopen(progressFd, "w") : nullptr;
    if (out && devNull >= 0) {
      std::fflush(stdout);
      dup2(devNull, STDOUT_FILENO);
      g_out = out;
    }
    if (devNull >= 0) close(devNull);
  }
  platform::setPrompt(std::make_shared<FlagPrompt>(options.answer));
  LauncherConfig::getInstance()->setSilentMode(options.silent);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  // The window's part: drain the patcher's messages and pass a Ctrl-C on as the cancel. The view
  // sees every push through the queue's observer, so no step text is lost between two pops.
  ProgressView view(options.quiet);
  std::mutex viewMutex;
  auto& queue = QZPatcherMessageQueue::getInstance();
  queue.setPushObserver([&](std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
    if (channel != 0 || !data) return;
    std::lock_guard<std::mutex> lock(viewMutex);
    view.take(id, *data);
  });
  std::atomic<bool> finished{false};
  bool ok = false;
  std::thread worker([&] {
    ok = runFlows(options);
    finished.store(true);
  });

  bool cancelSent = false;
  for (;;) {
    const bool done = finished.load();
    if (g_interrupted.load() && !cancelSent) {
      queue.push(1, ePatcherMessage_Cancel);
      cancelSent = true;
    }
    while (queue.pop(0) != 0) {
    }
    {
      std::lock_guard<std::mutex> lock(viewMutex);
      view.printLine(done);
    }
    if (done) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  worker.join();
  queue.setPushObserver({});
  std::fprintf(g_out, "%s\n", ok ? "qzpatch: the client is up to date" : "qzpatch: the run failed (see update.log)");
  std::fflush(g_out);
  return ok ? 0 : 1;
}
