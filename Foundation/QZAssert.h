// Failed checks of the Foundation end in qz::reportAssertion. Once the game-service configuration
// is built, its switches isPSUserTiketUse, isIgnoreAssertAndLuaError and a non-empty
// tempDX12ShaderPath suppress every report (no handler runs, the result is false); while it is not
// built they are off. The handler that decides what happens is replaceable: by default the report is written to standard error and the program goes
// on; tests install a recording handler. Thread-safe: the handler is read under a lock, and a
// check that fails while a report is being made on the same thread is written to standard error
// only (no recursion).
#pragma once

#include <functional>
#include <string>

namespace qz {

struct AssertionReport {
  std::string owner;  // empty when none was given
  std::string expression;
  std::string message;
  std::string sourceFile;
  std::string functionSignature;
  unsigned line = 0;
  bool ignorable = true;
};

// Returns true when the caller should break into the debugger, false to continue.
using AssertionHandler = std::function<bool(const AssertionReport&)>;

bool reportAssertion(const char* owner, const char* expression, const char* message,
                     const char* sourceFile, const char* functionSignature, unsigned line,
                     bool ignorable = true);

// Installs a handler; an empty one restores the default. Returns the previous handler.
AssertionHandler setAssertionHandler(AssertionHandler handler);

// The default: writes the report to standard error and returns false.
bool writeAssertionToStderr(const AssertionReport& report);

}  // namespace qz

// Raises a report when `cond` is false, with the failing expression's own text.
#define QZ_CHECK_REPORT(owner, cond, message, ignorable)                                       \
  ((cond) ? true                                                                               \
          : (::qz::reportAssertion((owner), #cond, (message), __FILE__, __PRETTY_FUNCTION__, \
                                   __LINE__, (ignorable)),                                     \
             false))
