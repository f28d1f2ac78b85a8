/*
 * Holds the process-wide libcurl settings record and the trace and plain-HTTP switches, and turns
 * them into curl_easy_setopt calls on easy handles. initGlobalCurlConfig fills the record from
 * defaults and "config.ini", stores it under g_configMutex and logs it. The apply functions each
 * take a copy through getGlobalCurlConfig, build an ordered option list with the pure build
 * functions, and set those options on a handle. The switches and the trace-next-request flags are
 * lock-free atomics that any thread can read or set.
 */
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"

#include <atomic>
#include <mutex>

#include "Platform/LogText.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/SystemInfo.h"

namespace {

// Prefix of every trace-mode and trace-callback log line.
constexpr wchar_t kTag[] = L"TREL";

std::mutex g_configMutex;
GlobalCurlConfig g_config;  // guarded by g_configMutex

std::atomic<bool> g_traceMode{false};
std::atomic<bool> g_httpMode{false};
std::atomic<bool> g_traceNextRequest{false};
// Becomes true on the first armTraceNextRequestOnce and stays true, so clearing g_traceNextRequest
// never lets a later arm set it again.
std::atomic<bool> g_traceNextRequestArmed{false};

const wchar_t* whoOrUnknown(const wchar_t* who) { return who ? who : L"Unknown"; }

// A whole positive number from "config.ini", else fallback.
long positiveSetting(const wchar_t* key, long fallback) {
  // An empty default makes an absent key take the fallback path below.
  const std::wstring text = LauncherConfig::getInstance()->getConfigValue(key, L"");
  // At most 9 digits, so the largest accepted value, 999999999, fits in a 32-bit long and the loop
  // cannot overflow.
  if (text.empty() || text.size() > 9) return fallback;
  long value = 0;
  for (const wchar_t c : text) {
    // Any sign, space or other non-digit rejects the whole text: "-5" and " 45" both give
    // fallback, while "45" gives 45.
    if (c < L'0' || c > L'9') return fallback;
    value = value * 10 + (c - L'0');
  }
  // "0" or "000" parses to 0 and also gives fallback, so a limit is never set to zero.
  return value > 0 ? value : fallback;
}

bool isOffValue(std::wstring value) {
  // Lower-cases a copy, so "OFF" and "False" count as off.
  for (auto& c : value) c = static_cast<wchar_t>(towlower(c));
  return value == L"0" || value == L"false" || value == L"no" || value == L"off";
}

}  // namespace

GlobalCurlConfig getGlobalCurlConfig() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  return g_config;
}

void setGlobalCurlConfig(const GlobalCurlConfig& config) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  g_config = config;
}

void initGlobalCurlConfig(const wchar_t* who) {
  // Starts from the struct defaults, which become the fallbacks for the three time limits read
  // below.
  GlobalCurlConfig config;
  // Only the four listed words turn checks off; an absent key reads as "1" and keeps them on.
  config._enabledSSLVerify = !isOffValue(LauncherConfig::getInstance()->getConfigValue(kTlsVerifyConfigKeyW, L"1"));
  config._enabledFollowLocation = true;
  config._enabledALPN = true;
  config._enabledNPN = true;
  config._sslVersion = CURL_SSLVERSION_TLSv1;
  config._httpVersion = CURL_HTTP_VERSION_2TLS;
  config._dnsCacheTimeoutSeconds = 300;
  config._connectTimeoutSeconds = positiveSetting(kConnectTimeoutConfigKeyW, config._connectTimeoutSeconds);
  config._lowSpeedLimitBytesPerSecond = positiveSetting(kLowSpeedLimitConfigKeyW, config._lowSpeedLimitBytesPerSecond);
  config._lowSpeedTimeSeconds = positiveSetting(kLowSpeedTimeConfigKeyW, config._lowSpeedTimeSeconds);
  // Publishes the record before logging, so transfers started from here on see the new values.
  setGlobalCurlConfig(config);

  writeLog(__LINE__, ePatchLog_Info, L"OS VERSION(%s):%s", whoOrUnknown(who), getOsVersionText().c_str());
  const wchar_t* kName = L"GlobalCurlConfig";
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%d", kName, L"_enabledSSLVerify", config._enabledSSLVerify ? 1 : 0);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%d", kName, L"_enabledFollowLocation", config._enabledFollowLocation ? 1 : 0);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%d", kName, L"_enabledALPN", config._enabledALPN ? 1 : 0);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%d", kName, L"_enabledNPN", config._enabledNPN ? 1 : 0);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%d", kName, L"_sslVersion", config._sslVersion);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%d", kName, L"_httpVersion", config._httpVersion);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%d", kName, L"_dnsCacheTimeoutSeconds", config._dnsCacheTimeoutSeconds);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%ld", kName, L"_connectTimeoutSeconds", config._connectTimeoutSeconds);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%ld", kName, L"_lowSpeedLimitBytesPerSecond",
           config._lowSpeedLimitBytesPerSecond);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] %s:%ld", kName, L"_lowSpeedTimeSeconds", config._lowSpeedTimeSeconds);
}

std::vector<CurlOptionSetting> buildCurlOptions(const GlobalCurlConfig& config, bool traceMode) {
  std::vector<CurlOptionSetting> options;
  // When following is off, nothing is pushed and the handle keeps libcurl's own default.
  if (config._enabledFollowLocation) options.push_back({CURLOPT_FOLLOWLOCATION, 1L});
  if (traceMode) {
    options.push_back({CURLOPT_VERBOSE, 1L});
    // The callback pointer goes in the function field and value stays 0, which lets
    // applyGlobalCurlConfig recognise this entry.
    options.push_back({CURLOPT_DEBUGFUNCTION, 0, reinterpret_cast<void*>(&curlTraceCallback)});
  }
  options.push_back({CURLOPT_SSL_VERIFYPEER, config._enabledSSLVerify ? 1L : 0L});
  options.push_back({CURLOPT_SSL_VERIFYHOST, config._enabledSSLVerify ? 2L : 0L});
  options.push_back({CURLOPT_SSLVERSION, static_cast<long>(config._sslVersion)});
  options.push_back({CURLOPT_SSL_ENABLE_ALPN, config._enabledALPN ? 1L : 0L});
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // NPN is gone from current libcurl (the option is accepted and ignored); kept for older builds.
  options.push_back({CURLOPT_SSL_ENABLE_NPN, config._enabledNPN ? 1L : 0L});
#pragma GCC diagnostic pop
  options.push_back({CURLOPT_HTTP_VERSION, static_cast<long>(config._httpVersion)});
  options.push_back({CURLOPT_DNS_CACHE_TIMEOUT, static_cast<long>(config._dnsCacheTimeoutSeconds)});
  return options;
}

int applyGlobalCurlConfig(CURL* handle) {
  if (!handle) return 0;
  CURLcode result = CURLE_OK;
  // Works on a copy of the record, so a concurrent setGlobalCurlConfig cannot change the options
  // halfway through the loop.
  for (const auto& setting : buildCurlOptions(getGlobalCurlConfig(), isCurlTraceMode())) {
    if (setting.option == CURLOPT_DEBUGFUNCTION) {
      // curl_easy_setopt is variadic and this option needs a function pointer, so the callback is
      // passed directly and not as the long in setting.value.
      result = curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &curlTraceCallback);
    } else {
      result = curl_easy_setopt(handle, setting.option, setting.value);
    }
    // Every failing option is logged as a warning and the loop goes on. result keeps only the last
    // code, so a failure followed by a success returns 0.
    if (result != CURLE_OK) {
      writeLog(__LINE__, ePatchLog_Warn, L"[%s] failed. curl_easy_setopt(%d) : %d(%S)", L"GlobalCurlConfig",
               static_cast<int>(setting.option), static_cast<int>(result), curl_easy_strerror(result));
    }
  }
  return static_cast<int>(result);
}

std::vector<CurlOptionSetting> buildTransferLimitOptions(const GlobalCurlConfig& config) {
  return {
      {CURLOPT_PROTOCOLS_STR, 0, nullptr, kTransferProtocols},
      {CURLOPT_REDIR_PROTOCOLS_STR, 0, nullptr, kTransferProtocols},
      {CURLOPT_MAXREDIRS, kMaxTransferRedirects},
      {CURLOPT_CONNECTTIMEOUT, config._connectTimeoutSeconds},
      {CURLOPT_LOW_SPEED_LIMIT, config._lowSpeedLimitBytesPerSecond},
      {CURLOPT_LOW_SPEED_TIME, config._lowSpeedTimeSeconds},
  };
}

int applyCurlTransferLimits(CURL* handle) {
  if (!handle) return 0;
  CURLcode first = CURLE_OK;
  for (const auto& setting : buildTransferLimitOptions(getGlobalCurlConfig())) {
    // String options such as the protocol lists must be passed as char*, and number options as
    // long, because of the variadic call.
    const CURLcode result = setting.text ? curl_easy_setopt(handle, setting.option, setting.text)
                                         : curl_easy_setopt(handle, setting.option, setting.value);
    // Only the first failure is logged and returned; later options are still set.
    if (result != CURLE_OK && first == CURLE_OK) {
      first = result;
      writeLog(__LINE__, ePatchLog_Error, L"[%s] failed. curl_easy_setopt(%d) : %d(%S)", L"GlobalCurlConfig",
               static_cast<int>(setting.option), static_cast<int>(result), curl_easy_strerror(result));
    }
  }
  return static_cast<int>(first);
}

void enableCurlTraceMode(const wchar_t* who) {
  g_traceMode.store(true);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] ENABLED(use Trace Mode)(%s)", kTag, whoOrUnknown(who));
}

void enableHttpMode(const wchar_t* who) {
  g_httpMode.store(true);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] ENABLED(use HTTP Mode)(%s)", kTag, whoOrUnknown(who));
}

bool isCurlTraceMode() { return g_traceMode.load(); }
bool isHttpMode() { return g_httpMode.load(); }

void clearTraceNextRequest() { g_traceNextRequest.store(false); }

void armTraceNextRequestOnce() {
  // exchange returns the old value, so only the first call in the process sets the flag.
  if (!g_traceNextRequestArmed.exchange(true)) g_traceNextRequest.store(true);
}

bool isTraceNextRequest() { return g_traceNextRequest.load(); }

int curlTraceCallback(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* /*user*/) {
  // Returning 0 is what libcurl expects from a debug callback; header and data traffic are
  // skipped.
  if (type != CURLINFO_TEXT || !data) return 0;
  std::string text(data, size);
  const auto lastLineFeed = text.rfind('\n');
  // Drops everything from the last line feed on: "Connected\n" logs "Connected" and "a\nb" logs
  // "a". Text with no line feed is logged whole.
  if (lastLineFeed != std::string::npos) text.resize(lastLineFeed);
  writeLog(__LINE__, ePatchLog_Info, L"[%s] Trace: %s", kTag,
           platform::utf8ToWide(platform::redactUrlCredentials(text)).c_str());
  return 0;
}

void resetGlobalCurlStateForTest() {
  setGlobalCurlConfig(GlobalCurlConfig{});
  g_traceMode.store(false);
  g_httpMode.store(false);
  g_traceNextRequest.store(false);
  // Also clears the armed latch so that a test can arm the flag again.
  g_traceNextRequestArmed.store(false);
}
