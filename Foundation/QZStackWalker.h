// QZStackWalker: captures and resolves call stacks with the toolchain's libbacktrace (DWARF line
// tables and symbol tables of the executable and its shared libraries). One line per frame:
//   "<file> (<line>): <function>\r\n"                when the source file is known, else
//   "<address> (<module>): <file>: <function>\r\n"   with "(filename not available)",
//   "(function-name not available)" or "(module-name not available)" for missing parts.
// Inlined calls give a line each. Function names are demangled.
//
// Thread-safe: capture and resolution may run on any thread (the library's state is made once,
// for threaded use, and kept for the run). A walker object belongs to one thread.
#pragma once

#include <string>
#include <vector>

#include "Foundation/QZAssertionInfo.h"

class QZStackWalker {
 public:
  static constexpr int kMaxFrames = 1000;

  // The calling thread's stack, innermost first, leaving out `skip` frames above the caller.
  static QZCallStackFrames capture(int skip = 0);

  // Resolves `frames` and appends their lines. Frames that cannot be resolved still give a line;
  // an error of the library gives "ERROR: <text>, GetLastError: <number> (Address: <address>)\r\n".
  void showCallstack(const QZCallStackFrames& frames);

  const std::vector<std::string>& lines() const { return _lines; }

 private:
  void writeOutput(std::string text);

  std::vector<std::string> _lines;
};
