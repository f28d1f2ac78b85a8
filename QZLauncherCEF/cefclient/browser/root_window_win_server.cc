// The root window's server choice and service configuration: the service files fetched for a
// server or by index, the two server choices with the "region" file, the selected server sent to
// the page, the client language with its resource file, and the region refresh before a patch.
// Every download here runs on the UI thread with its own transfer and the settings' time limits
// (never through the patch thread's shared downloader), so a running patch never holds it up.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Platform/AtomicFileWriter.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/language_tables.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/service_region.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherUtilLanguage.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
// The "region" file is read back up to this many bytes.
constexpr size_t kMaxRegionBytes = 255;

// The once-flags of the region refresh: set before the work, so a failure is not retried.
std::atomic<bool> g_second_game_region_refreshed{false};
std::atomic<bool> g_na_region_refreshed{false};

// Server names from the page stay within the service-type rule before they are stored, written
// or fetched.
bool AcceptServerName(const std::string& server) {
  if (IsServerName(server)) return true;
  writeLog(__LINE__, ePatchLog_Warn, L"[%s] server name refused (only letters, digits, '_' and '-')", kLogTag);
  return false;
}

void FetchServiceIni(const std::string& service_type) {
  QZPatchFlow flow;
  flow.updateServiceIni(service_type);
}

}  // namespace

bool RootWindowWin::DownloadServiceIniForServer(const std::string& server) {
  QZPatchFlow flow;
  return flow.updateServiceIni(server);
}

bool RootWindowWin::DownloadServiceIniByIndex(int index) {
  QZPatchFlow flow;
  return flow.updateServiceIniByIndex(index);
}

void RootWindowWin::SelectServer(const std::string& server) {
  GameOption* options = GameOption::getInstance();
  if (server == options->getSelectedServer()) return;
  if (!AcceptServerName(server) || !options->setSelectedServer(server)) return;
  options->applySelectedServer();
  options->saveGameOption();
}

void RootWindowWin::SelectServerFile(const std::string& server) {
  GameOption* options = GameOption::getInstance();
  if (server == options->getSelectedServer2()) return;
  if (!AcceptServerName(server)) return;
  options->setSelectedServer2(server);
  options->applySelectedServer();
  // Replaced in one step: a reader sees the old name or the new one, never a part.
  const int error = platform::writeFileAtomically(kRegionFileName, server);
  if (error != 0) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to write file (%d): %S", error, kRegionFileName);
  }
}

void RootWindowWin::SendSelectedServer() {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(kRegionFileName, "r"), &std::fclose);
  if (!file) {
    SendPageCall(GetBrowser(), "GetSelectServer");
    return;
  }
  char buffer[kMaxRegionBytes + 1] = {};
  const size_t length = std::fread(buffer, 1, kMaxRegionBytes, file.get());
  file.reset();
  // The text ends at the first zero byte.
  const std::string server(buffer, ::strnlen(buffer, length));
  SendPageCall(GetBrowser(), "GetSelectServer", {server});
}

void RootWindowWin::SetServiceLanguage(int language_index, bool download) {
  const int resource_type = languageIndexToResourceType(language_index);
  LauncherConfig* config = LauncherConfig::getInstance();
  if (!config->isTitle(L"CINDERFIELD") && !config->isCountry(L"NA")) {
    const char* code = ResourceFileCodeOf(resource_type);
    if (code && download) {
      QZPatchFlow flow;
      flow.updateResourceIni(L"", platform::utf8ToWide(code).c_str());
    }
  }
  // A negative index is out of range like one above 13: the language stays.
  QZPatcherUtil::setLanguageByIndex(static_cast<std::uint32_t>(language_index));
}

void RootWindowWin::ApplyOptionLanguage(int resource_type, bool download) {
  SetServiceLanguage(resourceTypeToLanguageIndex(resource_type), download);
}

// Each branch (second game, COUNTRY "NA") at most once per process.
void RootWindowWin::RefreshRegionServiceIni() {
  LauncherConfig* config = LauncherConfig::getInstance();
  std::string type;
  std::string value;
  if (config->isTitle(L"CINDERFIELD") && !g_second_game_region_refreshed.exchange(true)) {
    if (ReadServiceTypeValue(kServiceIniFileName, "SH", "TrelRegion", "AS", type, value)) FetchServiceIni(value);
  }
  if (config->isCountry(L"NA") && !g_na_region_refreshed.exchange(true)) {
    if (ReadServiceTypeValue(kServiceIniFileName, "NA", "viewTradeMarketUrl", "NA", type, value)) {
      FetchServiceIni(NaServiceTypeOf(type, value));
    }
  }
}

}  // namespace client
