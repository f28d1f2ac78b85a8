#include "Foundation/QZAssert.h"

#include <cstdio>
#include <mutex>

#include "Foundation/QZGameServiceType.h"

namespace qz {
namespace {

std::mutex g_handlerMutex;
AssertionHandler& handlerSlot() {
  static AssertionHandler handler;
  return handler;
}
thread_local bool t_reporting = false;

}  // namespace

bool writeAssertionToStderr(const AssertionReport& r) {
  std::fprintf(stderr, "ASSERTION FAILED%s%s: %s\n\t%s\n\t%s(%u) %s\n", r.owner.empty() ? "" : " by ",
               r.owner.c_str(), r.expression.c_str(), r.message.c_str(), r.sourceFile.c_str(), r.line,
               r.functionSignature.c_str());
  std::fflush(stderr);
  return false;
}

bool reportAssertion(const char* owner, const char* expression, const char* message,
                     const char* sourceFile, const char* functionSignature, unsigned line,
                     bool ignorable) {
  // Service switches that turn reports off. Read without building the service configuration, so a
  // check that fails while "service.ini" is being read cannot re-enter its construction.
  const AssertionServiceFlags service = peekAssertionServiceFlags();
  if (service.isPSUserTiketUse || service.hasTempDX12ShaderPath || service.isIgnoreAssertAndLuaError) return false;

  AssertionReport report;
  report.owner = owner ? owner : "";
  report.expression = expression ? expression : "";
  report.message = message ? message : "";
  report.sourceFile = sourceFile ? sourceFile : "";
  report.functionSignature = functionSignature ? functionSignature : "";
  report.line = line;
  report.ignorable = ignorable;

  if (t_reporting) {  // a check failed while a report was being made: no recursion
    writeAssertionToStderr(report);
    return false;
  }
  t_reporting = true;
  AssertionHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    handler = handlerSlot();
  }
  const bool result = handler ? handler(report) : writeAssertionToStderr(report);
  t_reporting = false;
  return result;
}

AssertionHandler setAssertionHandler(AssertionHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  AssertionHandler previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

}  // namespace qz
