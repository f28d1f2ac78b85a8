/*
 * Keeps the installed window kit in one atomic pointer, which Get reads and Set replaces.
 */
#include "QZLauncherCEF/cefclient/browser/native_window.h"

#include <atomic>

namespace client {

namespace {
std::atomic<NativeWindowKit*> g_kit{nullptr};
}

NativeWindowKit* NativeWindowKit::Get() { return g_kit.load(); }
void NativeWindowKit::Set(NativeWindowKit* kit) { g_kit.store(kit); }

}  // namespace client
