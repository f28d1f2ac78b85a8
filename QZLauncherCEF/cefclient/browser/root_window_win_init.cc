// The root window's start: Init and InitAsPopup before the native window exists, and OnPageReady,
// which pushes the first state into the page and shows the window.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/AtomicFileWriter.h"
#include "Platform/ExecutablePath.h"
#include "QZLauncherCEF/cefclient/browser/file_version.h"
#include "QZLauncherCEF/cefclient/browser/launch_token_filter.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/resource_language.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/temp_window_win.h"
#include "QZLauncherCEF/cefclient/browser/url_protocol.h"
#include "QZLauncherCEF/cefclient/browser/util_win.h"
#include "QZLauncherCEF/cefclient/browser/window_init_util.h"
#include "QZLauncherCEF/engine/EngineTypes.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZPatcherUtilLanguage.h"
#include "QZPatcherLib/QZPatcherVersionManager.h"

namespace client {

namespace {

// "Start Patcher" goes out with the first "Ready" of the process only.
std::atomic<bool> g_start_patcher_event_pending{true};

std::filesystem::path CurrentFolder() {
  std::error_code error;
  return std::filesystem::current_path(error);
}

bool IsReadable(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  std::fclose(file);
  return true;
}

void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

// Whether `url` is an address the window can load a page from: http or https with a host, or a
// file URL. Anything else would load nothing, and the start-up would wait for a page that never
// comes.
bool IsPageAddress(const std::string& url) {
  if (engine::IsWebUrl(url)) return true;
  constexpr std::string_view kFileScheme = "file://";
  return url.size() > kFileScheme.size() && engine::LowerAscii(url.substr(0, kFileScheme.size())) == kFileScheme;
}

}  // namespace

void RootWindowWin::Init(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                         const engine::Rect& bounds, const engine::BrowserSettings& settings, const std::string& url) {
  delegate_ = delegate;
  with_controls_ = with_controls;
  off_screen_ = with_osr;
  requested_bounds_ = bounds;

  std::string version;
  getFileVersionText(platform::getExecutablePath().string(), version);
  writeLog(__LINE__, ePatchLog_Info, L"Current patcher file version : %S", version.c_str());

  LauncherConfig* config = LauncherConfig::getInstance();
  const std::string page_url = config->hasLaunchToken() ? url + "?" + config->getLaunchToken() : url;
  CreateBrowserWindow(page_url);
  // The query carries the launch token: the log gets the address without it.
  writeLog(__LINE__, ePatchLog_Info, L"createWebLauncher: %S", RedactLaunchToken(UrlWithoutQuery(page_url)).c_str());

  // Off the UI thread: its file writes and flushes would hold up the page's load.
  url_protocol_thread_ = std::thread([] { registerUrlProtocol(); });
  initialized_ = true;

  MainMessageLoop* loop = MainMessageLoop::Get();
  if (!loop || loop->RunsTasksOnCurrentThread()) {
    CreateRootWindow(settings);
  } else {
    std::weak_ptr<RootWindowWin> weak = weak_from_this();
    loop->PostClosure([weak, settings] {
      if (auto self = weak.lock()) self->CreateRootWindow(settings);
    });
  }

  CleanUpFoldersByTitle();
  const std::filesystem::path parent = CurrentFolder().parent_path();
  deleteStartupLogs((parent / "Log").string() + "/");
  setTelemetryEnabled(GameOption::getInstance()->getEventLogFlag() != 0);

  // A page address that is none ends the start-up at once, as a page that cannot be loaded does.
  if (!IsPageAddress(url)) OnLoadFailed("The launcher page's address is not valid: " + RedactLaunchToken(url));
}

void RootWindowWin::CleanUpFoldersByTitle() {
  LauncherConfig* config = LauncherConfig::getInstance();
  const std::filesystem::path folder = CurrentFolder();
  if (config->isTitle(L"CINDERFIELD")) {
    // The first run of the second game starts without the cookies of an earlier installation.
    if (!IsReadable(folder / "delCok")) {
      RemoveQuietly(folder / "Cookies");
      RemoveQuietly(folder / "Cookies-journal");
      if (std::FILE* file = std::fopen((folder / "delCok").c_str(), "w")) std::fclose(file);
    }
    if (!IsReadable(folder / "service.ini")) {
      RemoveQuietly(folder / "Cookies");
      RemoveQuietly(folder / "SteamLan.txt");
      RemoveQuietly(folder / "Cookies-journal");
    }
  } else if (config->isTitle(L"STONEMARROW")) {
    if (config->isCountry(L"JP") || config->isCountry(L"TW")) SelectServerFile("0");
    if (config->isCountry(L"RU")) SelectServerFile("NORMAL");
  }
}

void RootWindowWin::InitAsPopup(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                                const engine::PopupFeatures& popup_features, engine::WindowInfo& window_info,
                                engine::ClientPtr& client, engine::BrowserSettings& settings) {
  delegate_ = delegate;
  with_controls_ = with_controls;
  off_screen_ = with_osr;
  popup_ = true;
  options_popup_ = true;
  save_options_on_close_ = true;
  const float scale = client::GetDeviceScaleFactor();
  if (popup_features.x_set) requested_bounds_.x = LogicalToDevice(popup_features.x, scale);
  if (popup_features.y_set) requested_bounds_.y = LogicalToDevice(popup_features.y, scale);
  if (popup_features.width_set) requested_bounds_.width = LogicalToDevice(popup_features.width, scale);
  if (popup_features.height_set) requested_bounds_.height = LogicalToDevice(popup_features.height, scale);
  CreateBrowserWindow(std::string());
  initialized_ = true;
  // The popup's browser starts in the hidden temporary window and moves into this window once it
  // exists (OnBrowserReady).
  browser_host_->GetPopupConfig(TempWindowWin::GetWindowHandle(), window_info, client, settings);
}

void RootWindowWin::Hide() {
  if (GetWindowHandle() != 0) native_->Show(engine::ShowMode::kHidden);
}

void RootWindowWin::OnPageReady() {
  auto self = shared_from_this();  // page calls and the window's show may run the loop
  if (g_start_patcher_event_pending.exchange(false)) {
    writeLog(__LINE__, ePatchLog_Info, L"CALL SEND POST : SEND_DATA_PATCHER_START");
    sendTelemetryEvent(eTelemetry_StartPatcher);
  }

  std::int32_t version[2] = {0, 0};
  QZPatcherVersionManager().readVersionFile(L"patcher_version", version);
  SendVersion(L"1." + std::to_wstring(version[0]) + L"." + std::to_wstring(version[1]));

  SetServiceLanguage(QZPatcherUtil::getLanguageIndex(), false);
  GameOption::getInstance();  // reads the option files again where they were incomplete
  if (LauncherConfig::getInstance()->isCountry(L"NA")) ApplyNaLanguage();
  SendSteamState();
  SendLauncherDisplayMode();
  std::wstring mac;
  getMacAddress(mac);
  SendMacAddr(mac);
  SendLanguage();

  if (!popup_ && GetWindowHandle() != 0) {
    native_->Show(engine::ShowMode::kNormal);
    native_->Activate();
    MarkPageReady();
  }
}

void RootWindowWin::ApplyNaLanguage() {
  GameOption* options = GameOption::getInstance();
  options->setWebLanguage(getUserCountryCode());
  const std::filesystem::path lan_file = CurrentFolder() / "Lan.txt";
  if (IsReadable(lan_file)) return;
  launcher_language_code_ = getUserCountryCodeA();
  if (launcher_language_code_ != "EN" && launcher_language_code_ != "SP" && launcher_language_code_ != "FR" &&
      launcher_language_code_ != "DE") {
    launcher_language_code_ = "EN";
  }
  if (platform::writeFileAtomically(lan_file.string(), launcher_language_code_) != 0) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to write steamLanguage");
  }
  ApplyResourceLanguage(launcher_language_code_);
}

void RootWindowWin::SendVersion(const std::wstring& version) { SendPageCall(GetBrowser(), "setVersion", {version}); }

void RootWindowWin::SendMacAddr(const std::wstring& mac) { SendPageCall(GetBrowser(), "setMacAddr", {mac}); }

void RootWindowWin::SendLauncherDisplayMode() {
  SendPageCall(GetBrowser(), "setLauncherDisplayMode", {GameOption::getInstance()->getLauncherMiniMode()});
}

}  // namespace client
