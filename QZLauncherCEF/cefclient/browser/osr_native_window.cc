/*
 * Keeps one process-wide factory behind a mutex. CreateOsrNativeWindow copies it under the lock
 * and calls the copy after the lock is released, so a factory that itself calls
 * SetOsrNativeWindowFactory does not deadlock on the non-recursive mutex.
 */
#include "QZLauncherCEF/cefclient/browser/osr_native_window.h"

#include <mutex>

namespace client {

namespace {

std::mutex g_factory_mutex;
OsrNativeWindowFactory g_factory;

}  // namespace

void SetOsrNativeWindowFactory(OsrNativeWindowFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  g_factory = std::move(factory);
}

std::unique_ptr<OsrNativeWindow> CreateOsrNativeWindow() {
  OsrNativeWindowFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_factory_mutex);
    factory = g_factory;
  }
  return factory ? factory() : nullptr;
}

}  // namespace client
