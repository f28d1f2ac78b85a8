/*
 * Holds one cause text in a function-local static built on first use; every call locks its mutex,
 * and failureCause returns a copy made under that lock.
 */
#include "QZPatcherLib/QZPatcherUtilFailureCause.h"

#include <mutex>

namespace QZPatcherUtil {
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
