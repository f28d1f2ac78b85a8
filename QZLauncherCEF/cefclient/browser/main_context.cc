/*
 * Holds the one registered MainContext in an atomic pointer that the first constructor claims and
 * its destructor releases.
 */
#include "QZLauncherCEF/cefclient/browser/main_context.h"

#include <atomic>

#include "Foundation/QZAssert.h"

namespace client {

namespace {
std::atomic<MainContext*> g_main_context{nullptr};
}

MainContext::MainContext() {
  MainContext* expected = nullptr;
  const bool first = g_main_context.compare_exchange_strong(expected, this);
  QZ_CHECK_REPORT("MainContext", first, "one main context per process", false);
}

MainContext::~MainContext() {
  MainContext* expected = this;
  // Cleared only while it still holds this context, so a rejected second instance cannot
  // unregister the first.
  g_main_context.compare_exchange_strong(expected, nullptr);
}

MainContext* MainContext::Get() { return g_main_context.load(); }

}  // namespace client
