/*
 * Builds the performance-test script once, at construction, and appends that same extension, named
 * perf-tests, on every GetScriptExtensions call.
 */
#include "QZLauncherCEF/cefclient/renderer/perf_test_delegate.h"

#include "QZLauncherCEF/cefclient/renderer/perf_tests.h"

namespace client {
namespace renderer {

PerfTestDelegate::PerfTestDelegate()
    : extension_{"perf-tests", BuildPerfTestScript(GetPerfTests())} {}

void PerfTestDelegate::GetScriptExtensions(ClientAppRenderer& app,
                                           std::vector<engine::ScriptExtension>& extensions) {
  extensions.push_back(extension_);
}

}  // namespace renderer
}  // namespace client
