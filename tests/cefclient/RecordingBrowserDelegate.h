// A browser window's delegate for tests: records each notice as a short text ("ready", "gone",
// "address <url>", ...).
#pragma once

#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/browser_window.h"

namespace shelltest {

class RecordingBrowserDelegate : public client::BrowserWindow::Delegate {
 public:
  void OnBrowserReady(engine::BrowserPtr browser) override { events.push_back("ready"); }
  void OnBrowserGone() override { events.push_back("gone"); }
  void OnAddressChanged(const std::string& url) override { events.push_back("address " + url); }
  void OnTitleChanged(const std::string& title) override { events.push_back("title " + title); }
  void OnFullscreenChanged(bool) override { events.push_back("fullscreen"); }
  void OnLoadingChanged(bool loading, bool, bool) override { events.push_back(loading ? "loading" : "loaded"); }
  void OnDragRegionsChanged(const std::vector<engine::DraggableRegion>&) override { events.push_back("regions"); }
  std::vector<std::string> events;
};

}  // namespace shelltest
