// The root window's social and OAuth logins: "googleLogin", "snsOauthLogin" and "SetSNSLocalHost"
// hand the login to our sign-in component ("QZGAuth.so" beside the executable), which opens the
// provider in the user's web browser through the engine's desktop handler and takes the
// provider's redirect on a loopback port. Its results come back on its own thread; they are posted
// to the UI thread and become page calls (through the escaping builder) of the window that started
// the last login, or of none once that window is gone.
//
// Provider endpoints, application ids and home pages are settings of "config.ini" (a section per
// provider); none is built in. Without the component, or when it refuses a login, the page learns
// that the login failed (error "unavailable"); nothing is installed and the launcher goes on.
// Codes and tokens are never logged.
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/DynamicLibrary.h"
#include "Platform/TextCodec.h"
#include "Platform/UrlQuery.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/cefclient/browser/stand_ins.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/SystemInfo.h"
#include "StandIns/auth/AuthComponentApi.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LOGIN";
// The error the page gets when the component is missing or refused the login.
constexpr char kUnavailable[] = "unavailable";
constexpr char kVkCallbackPath[] = "Member/OAuth/VOauth2CallBack";
// How long a login waits for the provider's redirect: LOGIN_TIMEOUT_MS of section CONFIG.
constexpr unsigned long kDefaultLoginTimeoutMs = 5 * 60 * 1000;
constexpr unsigned long kMaxLoginTimeoutMs = 60 * 60 * 1000;

// The window of the last login. Set and cleared on the UI thread; the component's callbacks read
// it on theirs, and their page calls read it again on the UI thread.
std::mutex g_login_mutex;
RootWindowWin* g_login_window = nullptr;

void SetLoginWindow(RootWindowWin* window) {
  std::lock_guard<std::mutex> lock(g_login_mutex);
  g_login_window = window;
}

// ---- the component ------------------------------------------------------------------------------------

struct AuthComponentCalls {
  decltype(&AuthComponentConfigure) configure = nullptr;
  decltype(&AuthComponentLogin) login = nullptr;
  decltype(&AuthComponentOpenSnsLogin) open_sns_login = nullptr;
  decltype(&AuthComponentSetGoogleCallback) set_google_callback = nullptr;
  decltype(&AuthComponentSetSnsCallbacks) set_sns_callbacks = nullptr;
};

// The component, loaded on first use and kept for the process (its listener may report late). A
// failed load is tried again at the next login. UI thread.
const AuthComponentCalls* LoadAuthComponent(std::string* reason) {
  static std::unique_ptr<platform::DynamicLibrary> library;
  static AuthComponentCalls calls;
  if (library) return &calls;
  const std::filesystem::path path = GetStandInPath(kAuthComponentName);
  if (path.empty()) {
    *reason = "the executable's folder is unknown";
    return nullptr;
  }
  std::unique_ptr<platform::DynamicLibrary> loaded = platform::DynamicLibrary::openPath(path, reason);
  if (!loaded) return nullptr;
  AuthComponentCalls found;
  found.configure = reinterpret_cast<decltype(found.configure)>(loaded->symbol("AuthComponentConfigure"));
  found.login = reinterpret_cast<decltype(found.login)>(loaded->symbol("AuthComponentLogin"));
  found.open_sns_login = reinterpret_cast<decltype(found.open_sns_login)>(loaded->symbol("AuthComponentOpenSnsLogin"));
  found.set_google_callback =
      reinterpret_cast<decltype(found.set_google_callback)>(loaded->symbol("AuthComponentSetGoogleCallback"));
  found.set_sns_callbacks =
      reinterpret_cast<decltype(found.set_sns_callbacks)>(loaded->symbol("AuthComponentSetSnsCallbacks"));
  if (!found.configure || !found.login || !found.open_sns_login || !found.set_google_callback ||
      !found.set_sns_callbacks) {
    *reason = path.string() + " lacks one of the sign-in calls";
    return nullptr;
  }
  library = std::move(loaded);
  calls = found;
  return &calls;
}

// The component's opener: the engine's desktop handler, which opens http(s) addresses only. Runs on
// the UI thread, inside the component's login calls.
int OpenLoginAddress(const char* url) {
  engine::Engine* e = engine::Engine::Get();
  return e && url && e->OpenExternalUrl(url) ? 0 : -1;
}

const char* RefusalText(int code) {
  switch (code) {
    case kAuthInvalidArgument: return "a text is missing, or the address is not http(s) or carries no state";
    case kAuthNotConfigured: return "the provider's endpoint is not set";
    case kAuthNoCallback: return "the login's callbacks are not set";
    case kAuthListenFailed: return "no loopback port could be had";
    case kAuthOpenFailed: return "the web browser could not be opened";
    default: return "unknown error";
  }
}

std::string Setting(const wchar_t* section, const wchar_t* key) {
  return platform::wideToUtf8(LauncherConfig::getInstance()->getIniValue(section, key, L""));
}

unsigned LoginTimeoutMs() {
  const std::string text = LauncherConfig::getInstance()->getConfigValueA("LOGIN_TIMEOUT_MS", "");
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kDefaultLoginTimeoutMs;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value > kMaxLoginTimeoutMs) return kMaxLoginTimeoutMs;
  return value == 0 ? kDefaultLoginTimeoutMs : static_cast<unsigned>(value);
}

// The component with the current settings; null (and logged) when it cannot be had.
const AuthComponentCalls* PreparedAuthComponent() {
  std::string reason;
  const AuthComponentCalls* component = LoadAuthComponent(&reason);
  if (!component) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] the sign-in component is missing: %S", kLogTag, reason.c_str());
    return nullptr;
  }
  const std::string google_authorize_url = Setting(L"GOOGLE", L"AUTH_URL");
  const AuthComponentSettings settings{&OpenLoginAddress, google_authorize_url.c_str(), LoginTimeoutMs()};
  component->configure(&settings);
  return component;
}

// True for a component call's success; a refusal is logged.
bool Accepted(int result, const wchar_t* call) {
  if (result >= 0) return true;
  writeLog(__LINE__, ePatchLog_Error, L"[%s] the sign-in component refused %s: %S", kLogTag, call, RefusalText(result));
  return false;
}

// ---- results -------------------------------------------------------------------------------------------

// Runs `call` with the login window on the UI thread; nothing when there is no window by then.
// Any thread.
void PostToLoginWindow(std::function<void(RootWindowWin&)> call) {
  std::lock_guard<std::mutex> lock(g_login_mutex);
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (!g_login_window || !loop) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] a sign-in result came after its window was closed", kLogTag);
    return;
  }
  loop->PostTask([call = std::move(call)] {
    RootWindowWin* window;
    {
      std::lock_guard<std::mutex> lock(g_login_mutex);
      window = g_login_window;
    }
    if (window) call(*window);
  });
}

// The outcome in the log: the provider's error text, never the code.
void LogResult(const wchar_t* kind, const std::wstring& error) {
  if (error.empty()) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] %s login finished", kLogTag, kind);
  } else {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] %s login failed: %s", kLogTag, kind, error.c_str());
  }
}

// The component's callbacks (any thread). The texts are UTF-8 from the component.
void OnGoogleOAuthResult(const char* a, const char* b, const char* c) {
  PostToLoginWindow([a = ansiToWideString(a), b = ansiToWideString(b), c = ansiToWideString(c)](RootWindowWin& w) {
    LogResult(L"Google", c);
    SendPageCall(w.GetBrowser(), "googleOAuthBack", {b, a, c});
  });
}

void OnSnsOAuthResult(const char* a, const char* b, const char* c, const char* d) {
  PostToLoginWindow([a = ansiToWideString(a), b = ansiToWideString(b), c = ansiToWideString(c),
                     d = ansiToWideString(d)](RootWindowWin& w) {
    LogResult(L"social", d);
    SendPageCall(w.GetBrowser(), "snsOAuthBack", {b, a, c, d});
  });
}

void OnTwitterOAuthResult(const char* a, const char* b, const char* c, const char* d) {
  PostToLoginWindow([a = ansiToWideString(a), b = ansiToWideString(b), c = ansiToWideString(c),
                     d = ansiToWideString(d)](RootWindowWin& w) {
    LogResult(L"Twitter", d);
    SendPageCall(w.GetBrowser(), "twitterOAuthBack", {a, b, c, d});
  });
}

void OnSnsLoginPort(const char* a, const char* b) {
  PostToLoginWindow([a = ansiToWideString(a), b = ansiToWideString(b)](RootWindowWin& w) {
    SendPageCall(w.GetBrowser(), "setSnsLoginPort", {a, b});
  });
}

// A social login that did not start, reported as its provider's result would be.
void ReportSnsFailure(const std::string& provider, const std::string& key) {
  if (provider == "twitter") {
    OnTwitterOAuthResult(provider.c_str(), key.c_str(), "", kUnavailable);
  } else {
    OnSnsOAuthResult("", provider.c_str(), key.c_str(), kUnavailable);
  }
}

// ---- providers -----------------------------------------------------------------------------------------

// Providers whose login address is the page's text as it stands.
bool IsPassThroughProvider(const std::string& provider) {
  for (const char* name : {"naver", "facebook", "kakao", "twitter", "yahoo"}) {
    if (provider == name) return true;
  }
  return false;
}

// The section of a provider's settings: its name in capitals ("vk" -> "VK").
std::wstring ProviderSection(const std::string& provider) {
  std::wstring section = platform::utf8ToWide(provider);
  for (wchar_t& c : section) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return section;
}

std::string WithSlash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

// The VK login address for `state`; empty (with `reason`) when a setting it needs is missing.
std::string BuildVkLoginUrl(const std::string& state, std::string* reason) {
  LauncherConfig* config = LauncherConfig::getInstance();
  const std::string site = config->isService(L"ALPHA") ? Setting(L"VK", L"ALPHA_LAUNCHER_URL")
                                                       : config->getConfigValueA("LAUNCHER_URL", "");
  const std::string redirect = WithSlash(site) + kVkCallbackPath;
  const std::string endpoint = Setting(L"VK", L"AUTH_URL");
  const std::string app_id = Setting(L"VK", L"APP_ID");
  if (!engine::IsWebUrl(redirect)) {
    *reason = config->isService(L"ALPHA") ? "VK ALPHA_LAUNCHER_URL is not an http(s) address"
                                          : "LAUNCHER_URL is not an http(s) address";
    return std::string();
  }
  if (!engine::IsWebUrl(endpoint) || app_id.empty()) {
    *reason = "VK AUTH_URL or APP_ID is not set";
    return std::string();
  }
  // Each value is encoded, so that no text can add or change a parameter of the address.
  return GameOption::formatString("%s?client_id=%s&redirect_uri=%s&display=page&scope=email&response_type=code&state=%s",
                                  endpoint.c_str(), platform::percentEncode(app_id).c_str(),
                                  platform::percentEncode(redirect).c_str(), platform::percentEncode(state).c_str());
}

}  // namespace

// ---- the page's actions (UI thread) ---------------------------------------------------------------------

void RootWindowWin::GoogleLogin(const std::string& argument) {
  SetLoginWindow(this);
  const std::string client_id = Setting(L"GOOGLE", L"CLIENT_ID");
  const std::string client_secret;  // an installed application has none
  const AuthComponentCalls* component = PreparedAuthComponent();
  if (!component || !Accepted(component->set_google_callback(&OnGoogleOAuthResult), L"the Google callback") ||
      !Accepted(component->login(client_id.c_str(), client_secret.c_str(), argument.c_str()), L"the Google login")) {
    OnGoogleOAuthResult("", argument.c_str(), kUnavailable);
    return;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[%s] Google login started", kLogTag);
}

void RootWindowWin::SnsOAuthLogin(const std::string& first, const std::string& second) {
  const std::string& provider = second;
  std::string url;
  std::string key;
  if (provider == "vk") {
    if (!LauncherConfig::getInstance()->isCountry(L"RU")) return;
    std::string reason;
    url = BuildVkLoginUrl(first, &reason);
    key = first;
    if (url.empty()) {
      writeLog(__LINE__, ePatchLog_Error, L"[%s] the VK login cannot start: %S", kLogTag, reason.c_str());
      SetLoginWindow(this);
      ReportSnsFailure(provider, key);
      return;
    }
  } else if (IsPassThroughProvider(provider)) {
    url = first;
    key = platform::queryValue(platform::urlQuery(url), provider == "twitter" ? "oauth_token" : "state").value_or("");
  } else {
    return;
  }
  SetLoginWindow(this);
  const AuthComponentCalls* component = PreparedAuthComponent();
  if (!component || !Accepted(component->open_sns_login(url.c_str()), L"the social login")) {
    ReportSnsFailure(provider, key);
    return;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %S login started", kLogTag, provider.c_str());
}

void RootWindowWin::SetSnsLocalHost(const std::string& host) {
  const std::string& provider = host;
  if (provider != "vk" && !IsPassThroughProvider(provider)) return;
  const std::string home = Setting(ProviderSection(provider).c_str(), L"HOME");
  SetLoginWindow(this);
  const AuthComponentCalls* component = PreparedAuthComponent();
  if (!component || !Accepted(component->set_sns_callbacks(&OnSnsOAuthResult, &OnTwitterOAuthResult, &OnSnsLoginPort,
                                                          provider.c_str(), home.c_str()),
                              L"the social callbacks")) {
    ReportSnsFailure(provider, std::string());
  }
}

void RootWindowWin::ForgetLoginWindow() {
  std::lock_guard<std::mutex> lock(g_login_mutex);
  if (g_login_window == this) g_login_window = nullptr;
}

}  // namespace client
