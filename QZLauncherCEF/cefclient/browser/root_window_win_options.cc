// The root window's option, language and account actions behind the page's requests: the option
// document, the resource language, the event-log consent, the account token through the support
// library, the user-cache reset of the option window, the social-network cookies, the error
// report, the launcher key, the start argument and the one-line page queries. Every page call
// goes through the escaping page-call builder; texts from files and the support library included.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Platform/DocumentsFolder.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/ProcessStarter.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/delete_cookie_visitor.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/stand_ins.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
constexpr char kAuthDataExport[] = "reprocessingAuthData";
// The support library's export: one text in, one text out (owned by the library).
using ReprocessingAuthData = const char* (*)(const char* text);
// Windows virtual-key code of Caps Lock.
constexpr int kCapsLockKey = 0x14;

// The user's cache folder below Documents; empty when there is no Documents folder.
std::string UserCacheFolder() {
  const std::string documents = platform::getDocumentsFolder();
  if (documents.empty()) return std::string();
  const bool lab = LauncherConfig::getInstance()->isCountry(L"GT");
  return documents + (lab ? "/Stone Marrow Lab/UserCache" : "/Stone Marrow/UserCache");
}

int RemoveCacheFolder(const std::string& folder) {
  if (folder.empty()) return ENOENT;
  return GameOption::removeDirectoryTree(platform::utf8ToWide(folder), true);
}

std::wstring Wide(const std::string& text) {
  std::wstring out;
  GameOption::toWide(out, text.c_str());
  return out;
}

}  // namespace

void RootWindowWin::SendOptions() {
  // The first game's main window has no option dialog: its options live in the option window.
  if (LauncherConfig::getInstance()->isTitle(L"STONEMARROW") && !popup_) return;
  std::wstring document;
  GameOption::getInstance()->buildOptionJson(document);
  SendPageCall(GetBrowser(), "bindOption", {document});
}

void RootWindowWin::SendLanguage() {
  SendPageCall(GetBrowser(), "getLanguage", {ReadResourceLanguage(), steam_launch_});
}

void RootWindowWin::SetEventLogFlags(const std::string& event_log, const std::string& family) {
  GameOption::getInstance()->saveEventLog(event_log != "0" ? 1 : 0, family != "0" ? 1 : 0);
  sendLoginEvent(family == "0" ? 1 : 0);
}

void RootWindowWin::CompleteAccountToken(const std::string& token, const std::string& extra) {
  engine::BrowserPtr browser = GetBrowser();
  if (!browser || !browser->GetMainFrame()) return;
  const std::wstring extra_text = Wide(extra);
  const std::filesystem::path path = GetStandInPath(kSupportLibraryName);
  std::string reason = "the executable's folder is unknown";
  errno = 0;
  std::unique_ptr<platform::DynamicLibrary> library =
      path.empty() ? nullptr : platform::DynamicLibrary::openPath(path, &reason);
  if (!library) {
    writeLog(__LINE__, ePatchLog_Info, L"QZSupport.dll load failed, errorcode : ( %d )", errno);
    writeLog(__LINE__, ePatchLog_Info, L"[%s] %S", kLogTag, reason.c_str());
    SendPageCall(browser, "setHardware", {" ", -1, extra_text});
    return;
  }
  const auto reprocess = reinterpret_cast<ReprocessingAuthData>(library->symbol(kAuthDataExport));
  if (!reprocess) {
    writeLog(__LINE__, ePatchLog_Info, L"QZSupport.dll GetProcAddress failed, errorcode : ( %d )", errno);
    writeLog(__LINE__, ePatchLog_Info, L"[%s] %S does not export %S", kLogTag, path.c_str(), kAuthDataExport);
    library.reset();
    SendPageCall(browser, "setHardware", {" ", -2, extra_text});
    return;
  }
  // Copied before the library goes: its text lives in the library.
  const char* result = reprocess(token.c_str());
  const std::wstring data = Wide(result ? result : "");
  library.reset();
  SendPageCall(browser, "setHardware", {data, 0, extra_text});
}

void RootWindowWin::ResetUserCache() {
  if (!popup_) return;  // only the option window offers it
  const int user_cache = RemoveCacheFolder(UserCacheFolder());
  writeLog(__LINE__, ePatchLog_Info, L"Try ResetUserCache (%lu)", static_cast<unsigned long>(user_cache));
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  const int cache = RemoveCacheFolder(error ? std::string() : (current / "Cache").string());
  writeLog(__LINE__, ePatchLog_Info, L"Try ResetCache (%lu)", static_cast<unsigned long>(cache));
  SendPageCall(GetBrowser(), "getResetUserCache", {user_cache != 0 ? user_cache : cache});
}

void RootWindowWin::DeleteSnsCookies(const std::string& url) {
  // Only the cookies of one web address: an empty or other address must never reach the store as
  // "every cookie".
  if (!engine::IsWebUrl(url)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] cookies not deleted: not an http(s) address", kLogTag);
    return;
  }
  engine::Engine* e = engine::Engine::Get();
  engine::CookieManager* cookies = e ? e->GetGlobalCookieManager() : nullptr;
  if (!cookies) return;
  auto visitor = std::make_shared<DeleteCookieVisitor>();
  if (!cookies->VisitUrlCookies(url, true, visitor)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] the cookie store could not be visited", kLogTag);
    return;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %d cookies deleted", kLogTag, visitor->visited());
}

void RootWindowWin::SendErrorReport() {
  SendPageCall(GetBrowser(), "reqSelectServer");
  platform::ProcessStartRequest request;
  request.program = GetStandInPath(kErrorReporterName);
  std::string error = "the executable's folder is unknown";
  if (request.program.empty() || platform::getProcessStarter()->start(request, &error) < 0) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] the error reporter was not started: %S", kLogTag, error.c_str());
  }
}

void RootWindowWin::PushLauncherKey(const std::string& key) { launcher_key_ = key; }

void RootWindowWin::SendLauncherKey() { SendPageCall(GetBrowser(), "setLauncherKey", {Wide(launcher_key_)}); }

void RootWindowWin::SetStartArgument(const std::string& argument) { start_argument_ = argument; }

void RootWindowWin::RequestAutoPlay() { SendPageCall(GetBrowser(), "getAutoPlay"); }

void RootWindowWin::SendCapsLockState() {
  engine::Engine* e = engine::Engine::Get();
  const bool on = e && (e->GetKeyState(kCapsLockKey) & 1) != 0;
  SendPageCall(GetBrowser(), "setCapsLock", {on ? "true" : "false"});
}

void RootWindowWin::OpenUrl(const std::string& url) {
  engine::Engine* e = engine::Engine::Get();
  if (!e || !e->OpenExternalUrl(url)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] the address could not be opened in the web browser", kLogTag);
  }
}

}  // namespace client
