// The one MainContext: built by the start-up with the engine's command line and the configured
// launcher page address ("LAUNCHER_URL"; empty selects the page installed beside the executable).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/engine/App.h"
#include "QZLauncherCEF/engine/CommandLine.h"
#include "QZLauncherCEF/engine/Engine.h"

namespace client {

// The launcher page the installation carries, relative to the executable's folder; shown when
// "LAUNCHER_URL" is not configured.
inline constexpr const char kDefaultPagePath[] = "page/index.html";

class MainContextImpl : public MainContext {
 public:
  MainContextImpl(const engine::CommandLine& command_line, bool terminate_when_all_windows_closed,
                  const std::string& launcher_url);
  ~MainContextImpl() override;

  // The configured launcher page address ("LAUNCHER_URL" of the launcher settings; the default
  // page when it is not set or empty), to pass to the constructor.
  static std::string ReadLauncherUrl();
  // The default page of the installation in `executable_folder` as a file URL (each name
  // percent-encoded); the running executable's folder when empty.
  static std::string DefaultLauncherUrl(std::filesystem::path executable_folder = {});

  std::string GetConsoleLogPath() override;
  std::string GetDownloadPath(const std::string& file_name) override;
  std::string GetAppWorkingDirectory() override;
  std::string GetMainURL() override { return main_url_; }
  std::uint32_t GetBackgroundColor() override { return background_color_; }
  bool IsSteamLaunch() override;
  void PopulateSettings(engine::EngineSettings* settings) override;
  void PopulateBrowserSettings(engine::BrowserSettings* settings) override;
  void PopulateOsrSettings(engine::OsrSettings* settings) override;
  RootWindowManager* GetRootWindowManager() override { return root_window_manager_.get(); }

  // Initialises the engine; on success makes the root window manager (replacing any previous
  // one). False when the engine fails. UI thread.
  bool Initialize(const engine::MainArgs& args, const engine::EngineSettings& settings,
                  engine::AppPtr application);
  // Destroys the manager and shuts the engine down. UI thread.
  void Shutdown();

  bool initialized() const { return initialized_; }
  bool shut_down() const { return shut_down_; }

  // Where the Documents folder comes from (default: the platform's Documents folder).
  void SetDocumentsFolderSource(std::function<std::string()> source) {
    documents_folder_source_ = std::move(source);
  }

 private:
  const engine::CommandLine command_line_;
  const bool quit_when_all_closed_;
  bool initialized_ = false;
  bool shut_down_ = false;
  std::string main_url_;
  std::uint32_t background_color_ = 0xFFFFFFFF;
  std::unique_ptr<RootWindowManager> root_window_manager_;
  std::function<std::string()> documents_folder_source_;
};

}  // namespace client
