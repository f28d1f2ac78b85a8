/*
 * Turns a failed check into a report and hands it to the installed handler, falling back to the
 * dump-box dialog. reportAssertion first reads the service switches and builds the ignore key. It
 * then blocks same-thread recursion with a thread-local flag and consults the ignore set under its
 * lock. Last, it fills the dialog record and calls the handler with that lock released. The ignore
 * set, its mutex and the handler hook live for the whole process and are shared by every thread.
 */
#include "Foundation/QZAssert.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unordered_set>

#include "Foundation/QZDumpBox.h"
#include "Foundation/QZGameServiceType.h"
#include "Foundation/QZStackWalker.h"
#include "Foundation/StringUtil.h"
#include "Platform/ExecutablePath.h"
#include "Platform/ProcessHook.h"

namespace qz {
namespace {

// Made once and never destroyed: checks may fail during static destruction.
struct AssertionHandlerTag;
platform::ProcessHook<AssertionHandler>& handlerHook() {
  return platform::processHook<AssertionHandler, AssertionHandlerTag>();
}
std::mutex& ignoreMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::unordered_set<std::string>& ignoreSet() {
  static auto* set = new std::unordered_set<std::string>;
  return *set;
}

// Set only while reportAssertion is past its recursion check on this thread; each thread has its
// own flag, so reports on other threads are not affected.
thread_local bool t_reporting = false;

struct ReportingGuard {
  ReportingGuard() { t_reporting = true; }
  ~ReportingGuard() { t_reporting = false; }
};

// Keeps null apart from empty: a null pointer gives an absent field with no section in the report
// text, while an empty string stays present.
std::optional<std::string> present(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::string makeAssertionKey(const char* sourceFile, unsigned line) {
  const std::string file = sourceFile ? sourceFile : "";
  const std::size_t cut = file.find_last_of("/\\");
  return (cut == std::string::npos ? file : file.substr(cut + 1)) + std::to_string(line);
}

bool isAssertionIgnored(const std::string& key) {
  std::lock_guard<std::mutex> lock(ignoreMutex());
  return ignoreSet().count(key) != 0;
}

void ignoreAssertion(const std::string& key) {
  std::lock_guard<std::mutex> lock(ignoreMutex());
  ignoreSet().insert(key);
}

std::string getExecutablePath() { return platform::getExecutablePath().string(); }

bool isDebuggerAttached() {
  // Reads the kernel's status file for this process; a missing file or a missing line counts as no
  // debugger.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The ten characters of "TracerPid:" are skipped and atoi reads the tracer's id past the
    // blanks; a non-zero id means something traces this process.
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

std::string buildAssertionReport(const QZAssertionInfo& info) {
  std::string out;
  if (info.message) out += "\r\n[[ERROR MESSAGE]]\r\n\t" + *info.message + "\r\n";
  if (info.expression) {
    out += info.owner ? "[[ASSERTION EXPRESSION by " + *info.owner + "]]" : std::string("[[ASSERTION EXPRESSION]]");
    out += "\r\n\t" + *info.expression + "\r\n";
  }
  if (info.sourceFile) {
    out += "[[SOURCE FILE PATH]]\r\n\t" + *info.sourceFile + " (" + std::to_string(info.line) + ",1)\r\n";
  }
  if (info.functionSignature) out += "[[FUNCTION SIGNATURE]]\r\n\t" + *info.functionSignature + "\r\n";
  out += "[[EXECUTION FILE PATH]]\r\n\t" + getExecutablePath() + "\r\n";
  if (info.callStack) out += "[[CALL STACK]]\r\n" + *info.callStack + "\r\n\r\n";
  return out;
}

bool writeAssertionToStderr(const AssertionReport& r) {
  // The " by " part appears only with a non-empty owner; the result is always false, so callers
  // continue rather than break.
  std::fprintf(stderr, "ASSERTION FAILED%s%s: %s\n\t%s\n\t%s(%u) %s\n", r.owner.empty() ? "" : " by ",
               r.owner.c_str(), r.expression.c_str(), r.message.c_str(), r.sourceFile.c_str(), r.line,
               r.functionSignature.c_str());
  std::fflush(stderr);
  return false;
}

bool showAssertionDialog(const AssertionReport& report) {
  const std::shared_ptr<QZDumpBox> box = getDumpBox();
  // Without an installed box the answer counts as closed, so the report is dropped and execution
  // continues.
  const int answer = box ? box->show(report.info) : eDumpBox_Closed;
  switch (answer) {
    case eDumpBox_Stop:
      // With a tracer attached, the caller is asked to break instead of the process ending.
      if (isDebuggerAttached()) return true;
      // Ends at once, without clean-up, and as a failure.
      std::fflush(stderr);
      // _Exit skips atexit handlers and static destructors, which is why standard error is flushed
      // just before it.
      std::_Exit(kAssertionStopExitCode);
    case eDumpBox_IgnoreAlways:
      // Adds the key even for a non-ignorable check; such a check still reports again, because
      // only ignorable checks consult the set.
      ignoreAssertion(report.key);
      return false;
    default:  // ignore once, closed, or a dialog that could not be shown
      return false;
  }
}

bool reportAssertion(const char* owner, const char* expression, const char* message,
                     const char* sourceFile, const char* functionSignature, unsigned line,
                     bool ignorable) {
  // Service switches that turn reports off. Read without building the service configuration, so a
  // check that fails while "service.ini" is being read cannot re-enter its construction.
  const AssertionServiceFlags service = peekAssertionServiceFlags();
  // Either switch ends the call before anything is built or shown, with the result false.
  if (service.isPSUserTiketUse || service.hasTempDX12ShaderPath) return false;

  AssertionReport report;
  report.owner = owner ? owner : "";
  report.expression = expression ? expression : "";
  report.message = message ? message : "";
  report.sourceFile = sourceFile ? sourceFile : "";
  report.functionSignature = functionSignature ? functionSignature : "";
  report.line = line;
  report.ignorable = ignorable;
  report.key = makeAssertionKey(sourceFile, line);

  if (t_reporting) {  // a check failed while a report was being made: no recursion
    writeAssertionToStderr(report);
    return false;
  }
  // Raises the thread's flag for the rest of this call; the guard lowers it again on every return
  // path, including the early ones below.
  const ReportingGuard reporting;

  {
    // The lock is scoped so it is released before the handler runs, because the default handler's
    // ignore-always path takes this same non-recursive mutex through ignoreAssertion.
    std::lock_guard<std::mutex> lock(ignoreMutex());
    // Non-ignorable checks skip this test and are reported even when their key is already in the
    // set.
    if (ignorable && ignoreSet().count(report.key) != 0) return false;
    // Applies whether or not the check is ignorable; the key is kept, so later ignorable reports
    // from the same place stay suppressed.
    if (service.isIgnoreAssertAndLuaError) {
      ignoreSet().insert(report.key);
      return false;
    }
  }

  QZAssertionInfo& info = report.info;
  info.expression = present(expression);
  // A null or empty message leaves info.message absent; otherwise LF line ends become CR LF, so
  // "a\nb" becomes "a\r\nb".
  if (message && *message) {
    std::string text = message;
    replaceAll(text, "\n", "\r\n");
    info.message = std::move(text);
  }
  info.sourceFile = present(sourceFile);
  info.owner = present(owner);
  info.line = line;
  info.functionSignature = present(functionSignature);
  // Only the raw frames of the failing thread are captured here; turning them into text is left to
  // whoever shows the report.
  info.threadId = std::this_thread::get_id();
  info.frames = QZStackWalker::capture(1);

  // The handler is copied out of the hook and called on the copy, so a concurrent
  // setAssertionHandler does not change a report already under way.
  const AssertionHandler handler = handlerHook().get();
  return handler ? handler(report) : showAssertionDialog(report);
}

AssertionHandler setAssertionHandler(AssertionHandler handler) { return handlerHook().swap(std::move(handler)); }

}  // namespace qz
