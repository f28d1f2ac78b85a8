// The launcher window fixture of the suites on the real engine (declared in LauncherWindowFixture.h).
#include "tests/engine_qt/LauncherWindowFixture.h"

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <vector>

#include "QZLauncherCEF/engine/qt/QtEngine.h"

namespace qttest {

// config.ini is written before box.make, and the game file and Resource.ini before sandbox->make,
// so each is in place when its object is made.
void LauncherWindowFixture::UseSettings(const wchar_t* country, const wchar_t* title, const std::string& config_ini,
                                        const std::string& game_file, const char* game_folder,
                                        const char* resource_ini) {
  sandbox = std::make_unique<envtest::OptionSandbox>(country, title);
  qztest::writeFile(sandbox->box.exe / "config.ini", config_ini);
  sandbox->config = sandbox->box.make();
  sandbox->config->setCountry(country);
  sandbox->config->setTitle(title);
  config_swap.emplace(sandbox->config.get());
  sandbox->config->storeStartTick();
  sandbox->writeGameFile(game_file, game_folder);
  if (resource_ini) qztest::writeFile(sandbox->resourceIni(), resource_ini);
  options = sandbox->make();
  // The instances are swapped in config first and options second; TearDown resets them in reverse
  // order.
  options_swap.emplace(options.get());
}

void LauncherWindowFixture::StartShell(const std::filesystem::path& folder, const std::string& page_url) {
  // An empty folder means the sandbox's working folder; TearDown restores the previous one after
  // the loop is gone.
  cwd = std::make_unique<qztest::ScopedCurrentDir>(folder.empty() ? sandbox->box.cwd : folder);
  loop = std::make_unique<client::MainMessageLoopStd>();
  context = std::make_unique<client::MainContextImpl>(
      engine::CommandLine::FromArgv(std::vector<std::string>{"launcher"}), true,
      page_url.empty() ? PageUrl() : page_url);
  ASSERT_TRUE(context->Initialize({}, {}, nullptr));
  kit = std::make_unique<client::QtNativeWindowKit>();
  // The previous factory is kept so TearDown can put it back; from here on the manager makes
  // RootWindowWin windows.
  previous_factory = client::RootWindowManager::SetRootWindowFactory(
      [] { return client::RootWindowPtr(client::RootWindowWin::CreateInstance()); });
}

void LauncherWindowFixture::OpenWindow() {
  ASSERT_TRUE(Manager()->CreateRootWindow(false, false, engine::Rect{}, ""));
  // The first window the manager holds is taken as the launcher's; at(0) throws if there is none.
  window = std::dynamic_pointer_cast<client::RootWindowWin>(Manager()->GetWindows().at(0));
  ASSERT_TRUE(window);
  ASSERT_TRUE(WaitUntil([] { return client::RootWindowWin::IsPageReady(); })) << "the page never got ready";
  view = g_engine->GetView(window->GetBrowser());
  ASSERT_NE(view, nullptr);
}

void LauncherWindowFixture::CloseWindow() {
  if (!window) return;
  // Closed as the page's "Close" does; the loop ends after the last window.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(20000);
  window->Close(false);
  window.reset();
  // window and view are cleared before Run, so a second CloseWindow, as from TearDown, returns at
  // once.
  view = nullptr;
  loop->Run();
}

void LauncherWindowFixture::TearDown() {
  CloseWindow();
  // The factory goes back first; the context is shut down before the kit and loop are destroyed.
  client::RootWindowManager::SetRootWindowFactory(previous_factory);
  if (context) context->Shutdown();
  context.reset();
  kit.reset();
  loop.reset();
  cwd.reset();
  options_swap.reset();
  config_swap.reset();
}

}  // namespace qttest
