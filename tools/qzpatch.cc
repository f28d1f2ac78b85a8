// qzpatch: the patch engine without a window. In the current folder (the game folder) it installs
// the full client when it is missing and then runs the patch run, as the launcher's patch thread
// does, while a second thread plays the window's part: it takes the patcher's messages and shows
// them as progress lines (PatchProgressView.h). Prompts are answered from the command line. Ctrl-C
// (or SIGTERM) asks the run to stop, as closing the window does.
//
// A failed run ends with the engine's cause of the failure (the address without user information
// and the HTTP status or transfer error, or the file that could not be written) on the line after
// the status text. Problems with the folder itself ("config.ini" unreadable, "update.log" not
// writable) go to standard error before the run.
//
// The patch log goes to "update.log"; its echo on standard output is dropped unless --log is
// given, so that standard output carries the progress lines only.
//
// Exit status: 0 when the client is installed and current, 1 when the run failed or was cancelled
// (or the settings cannot be read), 2 on a usage error.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/LogText.h"
#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/LauncherStartup.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tools/PatchProgressView.h"

namespace {

constexpr char kUsage[] =
    "usage: qzpatch [--yes | --no] [--silent] [--verify] [--quiet] [--log]\n"
    "\n"
    "Installs and patches the game in the current folder from the patch server named by PATCH_URL\n"
    "in section [CONFIG] of \"config.ini\".\n"
    "\n"
    "  --yes, --no  answer every question yes or no (default: each question's default answer)\n"
    "  --silent     ask nothing\n"
    "  --verify     check every pack after patching\n"
    "  --quiet      no progress lines\n"
    "  --log        also echo the patch log (always written to \"update.log\") on standard output\n"
    "  --help       show this text\n"
    "\n"
    "Exit status: 0 when the client is installed and current, 1 when the run failed or was\n"
    "cancelled, 2 on a usage error.\n";

constexpr char kLogFileName[] = "update.log";

enum class Answer { Default, Yes, No };

struct Options {
  Answer answer = Answer::Default;
  bool silent = false;
  bool verify = false;
  bool quiet = false;
  bool log = false;
  bool help = false;
};

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) { g_interrupted.store(true); }

std::string text(const std::wstring& wide) { return platform::wideToUtf8(platform::escapeControlChars(wide)); }

// Answers every prompt from the command line and shows it on standard error.
class FlagPrompt : public platform::Prompt {
 public:
  FlagPrompt(Answer answer, std::function<void()> beforeOutput)
      : _answer(answer), _beforeOutput(std::move(beforeOutput)) {}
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
    if (_beforeOutput) _beforeOutput();
    std::fprintf(stderr, "[%s] %s -> %s\n", text(request.caption).c_str(), text(request.text).c_str(),
                 names[static_cast<int>(answer)]);
    return answer;
  }

 private:
  Answer _answer;
  std::function<void()> _beforeOutput;
};

// False on an unknown option.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--yes") options.answer = Answer::Yes;
    else if (arg == "--no") options.answer = Answer::No;
    else if (arg == "--silent") options.silent = true;
    else if (arg == "--verify") options.verify = true;
    else if (arg == "--quiet") options.quiet = true;
    else if (arg == "--log") options.log = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else {
      std::fprintf(stderr, "qzpatch: unknown option %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

// Whether the patch log can be written in the current folder (creates it when missing, as the log
// writer does); otherwise says why on standard error.
bool checkLogWritable() {
  const int fd = ::open(kLogFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  const int error = errno;
  std::error_code ec;
  std::fprintf(stderr, "qzpatch: cannot write %s in %s: %s\n", kLogFileName,
               std::filesystem::current_path(ec).c_str(), std::strerror(error));
  return false;
}

// Keeps the real standard output for the progress lines; the log's echo goes nowhere.
std::FILE* progressOutput(bool keepLogEcho) {
  if (keepLogEcho) return stdout;
  const int progressFd = dup(STDOUT_FILENO);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::FILE* out = progressFd >= 0 ? fdopen(progressFd, "w") : nullptr;
  if (out && devNull >= 0) {
    std::fflush(stdout);
    dup2(devNull, STDOUT_FILENO);
  } else if (out) {
    std::fclose(out);
    out = nullptr;
  }
  if (devNull >= 0) close(devNull);
  return out ? out : stdout;
}

int terminalWidth(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// Says on standard error what is wrong with the settings: a "config.ini" that cannot be read as
// settings text (false: the run does not start) or missing UI texts (the run goes on).
bool checkSettings(LauncherConfig* config) {
  if (const std::wstring problem = config->getConfigProblem(); !problem.empty()) {
    std::fprintf(stderr, "qzpatch: %s\n", text(problem).c_str());
    return false;
  }
  if (getPatcherUiString(ePatcherUiText_PatchComplete).empty() && getPatcherUiString(ePatcherUiText_CheckingVersion).empty()) {
    const std::string language = text(config->getLanguage());
    std::fprintf(stderr, "qzpatch: no UI texts (no \"PatchUI.json\", and %s): the step texts stay empty\n",
                 language.empty() ? "no LANGUAGE in section [CONFIG] of \"config.ini\""
                                  : ("no section [" + language + "] with them in \"config.ini\"").c_str());
  }
  return true;
}

struct RunEnd {
  bool ok = false;
  bool cancelSent = false;
};

// Runs the full install when the folder has no client, then the patch run, on a worker thread,
// while this thread does the window's part: it drains the patcher's messages into the view (under
// viewMutex) and passes a Ctrl-C on as the cancel.
RunEnd runPatch(qztools::PatchProgressView& view, std::mutex& viewMutex, bool verify) {
  // The view sees every push through the queue's observer, so no step is lost between two pops.
  auto& queue = QZPatcherMessageQueue::getInstance();
  queue.setPushObserver([&](std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
    if (channel != 0 || !data) return;
    std::lock_guard<std::mutex> lock(viewMutex);
    view.take(id, *data);
  });
  auto mark = [&](void (qztools::PatchProgressView::*begin)()) {
    std::lock_guard<std::mutex> lock(viewMutex);
    (view.*begin)();
  };
  // The worker says here when the run has ended, so that the loop below sees it at once; the
  // loop's time-out only paces the progress refresh and the Ctrl-C check.
  std::mutex finishedMutex;
  std::condition_variable finishedSignal;
  bool finished = false;
  bool ok = false;
  std::thread worker([&] {
    QZPatchFlow flow;
    flow.setLogFile(L"update.log");
    initGlobalCurlConfig(L"PATCHER");
    ok = true;
    if (!flow.isClientInstalled()) {
      mark(&qztools::PatchProgressView::beginInstall);
      ok = flow.doInstallFullClient(L"");
    }
    if (ok) {
      mark(&qztools::PatchProgressView::beginPatchRun);
      ok = flow.doPatch(L"", 0, verify);
    }
    std::lock_guard<std::mutex> lock(finishedMutex);
    finished = true;
    finishedSignal.notify_one();
  });

  bool cancelSent = false;
  for (;;) {
    if (g_interrupted.load() && !cancelSent) {
      queue.push(1, ePatcherMessage_Cancel);
      cancelSent = true;
    }
    while (queue.pop(0) != 0) {
    }
    {
      std::lock_guard<std::mutex> lock(viewMutex);
      view.refresh();
    }
    std::unique_lock<std::mutex> lock(finishedMutex);
    if (finishedSignal.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; })) break;
  }
  worker.join();
  queue.setPushObserver({});
  while (queue.pop(0) != 0) {
  }
  return {ok, cancelSent};
}

// The run's last line and, when it did not succeed, why and where the log is; the exit code.
int reportEnd(qztools::PatchProgressView& view, std::FILE* out, const RunEnd& end, bool quiet, bool logWritable) {
  const std::wstring finalText = getPatcherUiString(ePatcherUiText_PatchComplete);
  view.finish(end.ok, finalText.empty() ? L"done" : finalText);
  std::fflush(out);
  if (end.ok) return 0;
  if (end.cancelSent) {
    std::fprintf(stderr, "qzpatch: the run was cancelled\n");
    return 1;
  }
  // The cause follows the failure's status text: the last progress line, or here when there is none.
  if (quiet && !view.status().empty()) std::fprintf(stderr, "qzpatch: %s\n", text(view.status()).c_str());
  if (const std::wstring cause = QZPatcherUtil::failureCause(); !cause.empty()) {
    std::fprintf(stderr, "qzpatch: cause: %s\n", text(cause).c_str());
  }
  std::fprintf(stderr, "qzpatch: the run failed%s\n", logWritable ? "; the patch log is update.log" : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The launcher environment's start-up (the settings alphabet) comes before the settings are read.
  const std::wstring startupProblem = initLauncherEnvironment();
  if (!startupProblem.empty()) std::fprintf(stderr, "qzpatch: %s\n", text(startupProblem).c_str());
  const bool logWritable = checkLogWritable();
  std::FILE* out = progressOutput(options.log);

  const bool terminal = isatty(fileno(out)) != 0;
  qztools::PatchProgressView view({out, terminal, terminal ? terminalWidth(out) : 0, options.quiet, options.verify, {}});
  std::mutex viewMutex;
  auto breakLine = [&] {
    std::lock_guard<std::mutex> lock(viewMutex);
    view.breakLine();
  };
  platform::setPrompt(std::make_shared<FlagPrompt>(options.answer, breakLine));

  LauncherConfig* config = LauncherConfig::getInstance();
  if (!checkSettings(config)) return 1;
  config->setSilentMode(options.silent);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  const RunEnd end = runPatch(view, viewMutex, options.verify);
  return reportEnd(view, out, end, options.quiet, logWritable);
}
