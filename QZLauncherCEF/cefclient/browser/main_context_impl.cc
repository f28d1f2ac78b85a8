/*
 * Implements the process's main context from the engine's command line. The constructor fixes the
 * page address and the background colour, and the Populate methods copy switches into engine
 * settings. Initialize creates the root window manager only after the engine starts.
 * GetRootWindowManager is therefore null until Initialize succeeds and again after Shutdown.
 */
#include "QZLauncherCEF/cefclient/browser/main_context_impl.h"


#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/DocumentsFolder.h"
#include "Platform/ExecutablePath.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_mime.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"

namespace client {

std::string MainContextImpl::ReadLauncherUrl() {
  LauncherConfig* config = LauncherConfig::getInstance();
  // With no settings object, or an empty value, the page beside the executable is used.
  const std::string configured = config ? config->getConfigValueA("LAUNCHER_URL", "") : std::string();
  return configured.empty() ? DefaultLauncherUrl() : configured;
}

std::string MainContextImpl::DefaultLauncherUrl(std::filesystem::path executable_folder) {
  if (executable_folder.empty()) executable_folder = platform::getExecutableFolder();
  std::error_code error;
  const std::filesystem::path page =
      std::filesystem::absolute(executable_folder / kDefaultPagePath, error).lexically_normal();
  return PathToFileUrl(page.string());
}

MainContextImpl::MainContextImpl(const engine::CommandLine& command_line,
                                 bool terminate_when_all_windows_closed,
                                 const std::string& launcher_url)
    : command_line_(command_line), quit_when_all_closed_(terminate_when_all_windows_closed),
      main_url_(launcher_url.empty() ? DefaultLauncherUrl() : launcher_url) {
  if (command_line_.HasSwitch("background-color")) {
    std::uint32_t color = 0;
    // The colour stays 0xFFFFFFFF when the switch is missing or its value does not parse.
    if (engine::ParseCssColor(command_line_.GetSwitchValue("background-color"), color)) {
      background_color_ = color;
    }
  }
}

MainContextImpl::~MainContextImpl() = default;

std::string MainContextImpl::GetConsoleLogPath() {
  return GetAppWorkingDirectory() + "console.log";
}

std::string MainContextImpl::GetDownloadPath(const std::string& file_name) {
  const std::string folder =
      documents_folder_source_ ? documents_folder_source_() : platform::getDocumentsFolder();
  if (folder.empty()) return std::string();
  std::error_code error;
  // The result of creating the folder is not used; the is_directory check below decides, so an
  // existing folder passes.
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return std::string();
  return folder + "/" + file_name;
}

std::string MainContextImpl::GetAppWorkingDirectory() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error || cwd.empty()) return std::string();
  std::string text = cwd.string();
  // cwd is not empty here, so back() is valid; a path already ending in '/' gets no second one.
  if (text.back() != '/') text += '/';
  return text;
}

bool MainContextImpl::IsSteamLaunch() { return command_line_.HasSwitch("steam"); }

void MainContextImpl::PopulateSettings(engine::EngineSettings* settings) {
  settings->multi_threaded_message_loop = command_line_.HasSwitch("multi-threaded-message-loop");
  if (command_line_.HasSwitch("cache-path")) {
    settings->cache_path = command_line_.GetSwitchValue("cache-path");
  } else {
    // Cleared so that a cache path already in the settings does not survive without the switch.
    settings->cache_path.clear();
  }
  if (command_line_.HasSwitch("off-screen-rendering-enabled")) {
    // Only turns the flag on; without the switch the caller's value stays.
    settings->windowless_rendering_enabled = true;
  }
  settings->background_color = background_color_;
}

void MainContextImpl::PopulateBrowserSettings(engine::BrowserSettings* settings) {
  if (command_line_.HasSwitch("off-screen-frame-rate")) {
    // atoi gives 0 for a value that is not a number.
    settings->windowless_frame_rate =
        std::atoi(command_line_.GetSwitchValue("off-screen-frame-rate").c_str());
  }
}

void MainContextImpl::PopulateOsrSettings(engine::OsrSettings* settings) {
  settings->transparent_painting = command_line_.HasSwitch("transparent-painting-enabled");
  settings->show_update_rect = command_line_.HasSwitch("show-update-rect");
  settings->background_color = background_color_;
}

bool MainContextImpl::Initialize(const engine::MainArgs& args,
                                 const engine::EngineSettings& settings,
                                 engine::AppPtr application) {
  engine::Engine* e = engine::Engine::Get();
  // On failure no manager is made and initialized_ keeps its value.
  if (!e || !e->Initialize(args, settings, std::move(application))) return false;
  root_window_manager_ = std::make_unique<RootWindowManager>(quit_when_all_closed_, command_line_);
  initialized_ = true;
  return true;
}

void MainContextImpl::Shutdown() {
  // The manager goes before the engine shuts down; shut_down_ is set even when no engine exists.
  root_window_manager_.reset();
  if (engine::Engine* e = engine::Engine::Get()) e->Shutdown();
  shut_down_ = true;
}

}  // namespace client
