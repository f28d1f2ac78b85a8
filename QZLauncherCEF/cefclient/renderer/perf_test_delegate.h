// The performance-test delegate of the renderer-side application: it has the engine install
// "GetPerfTests", "RunPerfTest" and "PerfTestReturnValue" (read-only) on the global object of
// every new script context of the launcher's own pages, where they time operations of the page's
// script engine (perf_tests.h). The launcher page does not depend on them. Renderer main thread.
#pragma once

#include <vector>

#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/engine/ScriptExtension.h"

namespace client {
namespace renderer {

class PerfTestDelegate : public ClientAppRenderer::Delegate {
 public:
  // Builds the script from the test table once, when the application starts.
  PerfTestDelegate();

  void GetScriptExtensions(ClientAppRenderer& app,
                           std::vector<engine::ScriptExtension>& extensions) override;

 private:
  engine::ScriptExtension extension_;
};

}  // namespace renderer
}  // namespace client
