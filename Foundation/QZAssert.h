// Failed checks of the Foundation end in qz::reportAssertion:
//  1. Once the game-service configuration is built, isPSUserTiketUse or a non-empty
//     tempDX12ShaderPath suppress every report (nothing runs, the result is false); while it is not
//     built they are off.
//  2. Each check has a key: the source file's name after its last '/' or '\\', then the line
//     ("Foo.cpp123"). A key in the ignore set suppresses later reports of ignorable checks.
//  3. With isIgnoreAssertAndLuaError the key joins the ignore set and nothing is shown.
//  4. Otherwise the installed handler decides. The default handler shows the report in the
//     installed QZDumpBox (QZDumpBox.h): stop ends the process with kAssertionStopExitCode (or, with
//     a debugger attached, asks the caller to break), ignore always adds the key to the ignore set,
//     ignore once and closing go on. Tests install recording handlers instead.
// A check that fails while a report is being made on the same thread is written to standard error
// only (no recursion). The ignore-set lock is never held while a handler or dialog runs.
//
// Thread-safe: any thread may report; the handler and the ignore set are guarded by locks.
#pragma once

#include <functional>
#include <string>

#include "Foundation/QZAssertionInfo.h"

namespace qz {

// The exit code of a program stopped from an assertion dialog (a failure, never 0).
constexpr int kAssertionStopExitCode = 3;

struct AssertionReport {
  std::string owner;  // empty when none was given
  std::string expression;
  std::string message;  // as given
  std::string sourceFile;
  std::string functionSignature;
  unsigned line = 0;
  bool ignorable = true;
  std::string key;       // see makeAssertionKey
  QZAssertionInfo info;  // the record a dialog shows (with the captured stack)
};

// Returns true when the caller should break into the debugger, false to continue.
using AssertionHandler = std::function<bool(const AssertionReport&)>;

bool reportAssertion(const char* owner, const char* expression, const char* message,
                     const char* sourceFile, const char* functionSignature, unsigned line,
                     bool ignorable = true);

// Installs a handler; an empty one restores the default (showAssertionDialog). Returns the
// previous handler.
AssertionHandler setAssertionHandler(AssertionHandler handler);

// The default handler: shows report.info in the installed QZDumpBox and acts on its answer.
bool showAssertionDialog(const AssertionReport& report);

// Writes a short form of the report to standard error and returns false.
bool writeAssertionToStderr(const AssertionReport& report);

// The ignore key of a check: the file name after the last '/' or '\\' (a null file counts as
// empty), then the line in decimal.
std::string makeAssertionKey(const char* sourceFile, unsigned line);
bool isAssertionIgnored(const std::string& key);
void ignoreAssertion(const std::string& key);

// The report text (CR LF line ends; a section only when its field is present):
//   "\r\n[[ERROR MESSAGE]]\r\n\t<message>\r\n"
//   "[[ASSERTION EXPRESSION by <owner>]]\r\n\t<expression>\r\n"  ("[[ASSERTION EXPRESSION]]" without
//   owner)
//   "[[SOURCE FILE PATH]]\r\n\t<file> (<line>,1)\r\n"
//   "[[FUNCTION SIGNATURE]]\r\n\t<signature>\r\n"
//   "[[EXECUTION FILE PATH]]\r\n\t<executable>\r\n"   (always)
//   "[[CALL STACK]]\r\n<stack>\r\n\r\n"
std::string buildAssertionReport(const QZAssertionInfo& info);

// The running program's full path (empty when the system cannot tell).
std::string getExecutablePath();

// True when a debugger (tracer) is attached to this process.
bool isDebuggerAttached();

}  // namespace qz

// Raises a report when `cond` is false, with the failing expression's own text.
#define QZ_CHECK_REPORT(owner, cond, message, ignorable)                                       \
  ((cond) ? true                                                                               \
          : (::qz::reportAssertion((owner), #cond, (message), __FILE__, __PRETTY_FUNCTION__, \
                                   __LINE__, (ignorable)),                                     \
             false))
