/*
 * Keeps the process-wide cancel flag and the failure cause. The cause is a function-local static
 * built on first use; each read or write of its text holds its mutex, so a reader gets a copy,
 * never a text being replaced.
 */
#include "QZPatcherLib/QZPatchRunState.h"

#include <mutex>

namespace QZPatcherUtil {

std::atomic<int> _g_patchHalted{0};

namespace {

struct FailureCause {
  std::mutex mutex;
  std::wstring text;
};

FailureCause& cause() {
  static FailureCause instance;
  return instance;
}

}  // namespace

void haltPatchRun() { _g_patchHalted = 1; }

void resetPatchRun() {
  _g_patchHalted = 0;
  clearFailureCause();
}

void noteFailureCause(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(cause().mutex);
  cause().text = text;
}

void clearFailureCause() {
  std::lock_guard<std::mutex> lock(cause().mutex);
  cause().text.clear();
}

std::wstring failureCause() {
  std::lock_guard<std::mutex> lock(cause().mutex);
  return cause().text;
}

}  // namespace QZPatcherUtil
