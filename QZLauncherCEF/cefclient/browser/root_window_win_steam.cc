// The root window's Steam side: starting the store client for a launch with the "steam" switch,
// the auth ticket and language hand-over of "Ready", the two-factor question of "SteamCheck" and
// the ticket callback. Without a usable client library every path takes its "not running" branch.
// The ticket reaches the page only as an escaped page-call argument and never the log.
#include <cstdio>
#include <mutex>

#include "Platform/AtomicFileWriter.h"
#include "QZLauncherCEF/cefclient/browser/hex_encode.h"
#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/resource_language.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/steam_language.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

namespace {

// A relative path, so the file is looked up in the process's working directory.
constexpr char kSteamLanguageFile[] = "SteamLan.txt";

// Installed by InitSteam, so store-client warnings are dropped.
void IgnoreSteamWarning(int severity, const char* text) {}

bool IsSecondGame() { return LauncherConfig::getInstance()->isTitle(L"CINDERFIELD"); }

}  // namespace

// The ticket record is cleared first, so a failed init leaves no handle or bytes from an earlier
// call.
bool RootWindowWin::InitSteam() {
  {
    std::lock_guard<std::mutex> lock(steam_ticket_mutex_);
    steam_ticket_.handle = 0;
    steam_ticket_.state = 0;
    steam_ticket_.buffer.fill(0);
  }

  SteamApi& steam = SteamApi::Get();
  if (!steam.IsLoaded()) {
    writeLog(__LINE__, ePatchLog_Warn, L"[LAUNCHER] Steam library not available: %S", steam.load_error().c_str());
    return false;
  }
  steam.RestartAppIfNecessary(0);  // its answer is not acted upon
  // The running check is made both before and after Init; a false from any of them ends with
  // false.
  if (!steam.IsSteamRunning() || !steam.Init() || !steam.IsSteamRunning()) return false;
  if (!steam.Client()) return false;
  steam.SetWarningMessageHook(&IgnoreSteamWarning);
  return steam.User() != nullptr;
}

bool RootWindowWin::TakeSteamTicket(SteamApi& steam) {
  // Taken into a local record first: the store client may run callbacks while it answers, and
  // the ticket callback takes the lock.
  SteamTicket taken;
  taken.handle = steam.GetAuthSessionTicket(taken.buffer.data(), static_cast<std::uint32_t>(taken.buffer.size()),
                                            &taken.length);
  const bool valid = taken.handle != 0;
  writeLog(__LINE__, ePatchLog_Info, valid ? L"Steam AuthTicket OK" : L"Steam AuthTicket Invalid");
  // Only the hex text outlives this call: the raw bytes are zeroed, and the stored record keeps no
  // handle or length.
  std::string text = HexEncodeBytes(taken.length, taken.buffer.data());
  taken.buffer.fill(0);
  std::lock_guard<std::mutex> lock(steam_ticket_mutex_);
  steam_ticket_.text = std::move(text);
  steam_ticket_.state = 0;
  steam_ticket_.handle = 0;
  steam_ticket_.length = 0;
  steam_ticket_.buffer.fill(0);
  return valid;
}

void RootWindowWin::SendSteamState() {
  MainContext* context = MainContext::Get();
  // Re-read on every call, so the launch mode comes from the main context each time.
  steam_launch_ = context && context->IsSteamLaunch();
  bool steam_ok = false;
  if (steam_launch_) {
    steam_ok = InitSteam();
    writeLog(__LINE__, ePatchLog_Info, steam_ok ? L"Success InitializeSteam" : L"Failed InitializeSteam");
  }

  std::string steam_language;
  // The ticket and the client language are taken only on the first "Ready" of a Steam launch.
  if (steam_launch_ && steam_first_ready_) {
    SteamApi& steam = SteamApi::Get();
    if (steam.User() && !TakeSteamTicket(steam)) steam_ok = false;
    if (steam.Utils()) steam_language = steam.GetSteamUILanguage();
  }

  const engine::BrowserPtr browser = GetBrowser();
  if (!browser || !browser->GetMainFrame()) return;

  std::string ticket_text;
  {
    std::lock_guard<std::mutex> lock(steam_ticket_mutex_);
    ticket_text = steam_ticket_.text;
  }
  // A success after the first "Ready" sends nothing, while a failure sends false with whatever
  // ticket text is stored.
  if (steam_ok) {
    if (steam_first_ready_) {
      writeLog(__LINE__, ePatchLog_Info, L"SetSteam OK Send SetSteam Start");
      SendPageCall(browser, "setSteam", {true, ticket_text});
      writeLog(__LINE__, ePatchLog_Info, L"Send SetSteam End");
    }
  } else {
    SendPageCall(browser, "setSteam", {false, ticket_text});
  }
  // Only the second game passes the language on.
  if (IsSecondGame()) SendSteamLanguage(steam_ok, steam_language);
}

void RootWindowWin::SendSteamLanguage(bool steam_ok, const std::string& steam_language) {
  const engine::BrowserPtr browser = GetBrowser();
  if (!steam_ok) {
    // A failure sends the resource language once, on the first "Ready", and applies it.
    if (!steam_first_ready_) return;
    steam_first_ready_ = false;
    const std::string code = ReadResourceLanguage();
    SendPageCall(browser, "getLanguage", {code, false});
    ApplyResourceLanguage(code);
    return;
  }

  // "SteamLan.txt" remembers that the client's language was taken over once.
  bool existed = false;
  if (std::FILE* file = std::fopen(kSteamLanguageFile, "r")) {
    std::fclose(file);
    existed = true;
  } else {
    if (platform::writeFileAtomically(kSteamLanguageFile, steam_language) != 0) {
      writeLog(__LINE__, ePatchLog_Error, L"failed to write steamLanguage");
    }
    if (!steam_language.empty()) ApplyResourceLanguage(steamLanguageToCode(steam_language));
  }

  // The store client's language goes to the page, marked true, only on a first "Ready" that had to
  // create the file; every other case sends the resource language, marked false.
  if (steam_first_ready_ && !existed) {
    steam_first_ready_ = false;
    writeLog(__LINE__, ePatchLog_Info, L"Send Langauge in SteamLan");
    SendPageCall(browser, "getLanguage", {steam_language, true});
    return;
  }
  steam_first_ready_ = false;
  writeLog(__LINE__, ePatchLog_Info, L"Send Langauge in Resource");
  SendPageCall(browser, "getLanguage", {ReadResourceLanguage(), false});
}

void RootWindowWin::CheckSteamGuard() {
  SteamApi& steam = SteamApi::Get();
  if (!steam.User()) return;
  if (steam.IsTwoFactorEnabled()) {
    writeLog(__LINE__, ePatchLog_Info, L"Steam TwoFactorEnabled true");
    // The page receives the text "1" or "0", not a boolean.
    SendPageCall(GetBrowser(), "setSteamGuarde", {"1"});
  } else {
    writeLog(__LINE__, ePatchLog_Info, L"Steam TwoFactorEnabled  false");
    SendPageCall(GetBrowser(), "setSteamGuarde", {"0"});
  }
}

void RootWindowWin::OnAuthSessionTicketResponse(const SteamAuthSessionTicketResponse& response) {
  writeLog(__LINE__, ePatchLog_Error, L"GetAuthSessionTicketResponse_t Success");
  // Clears the state and handle under the lock but keeps the hex text, so later page calls still
  // carry it.
  std::lock_guard<std::mutex> lock(steam_ticket_mutex_);
  steam_ticket_.state = 0;
  steam_ticket_.handle = 0;
}

}  // namespace client
