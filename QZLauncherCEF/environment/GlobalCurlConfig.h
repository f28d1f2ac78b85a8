// The HTTP settings every transfer takes its transport options from, and the two process-wide
// switches that change transfers: the trace mode (libcurl's verbose text fed into the patch log)
// and the plain-HTTP mode (set by the start-up code for "--FORCE_HTTP").
//
// How a transfer uses them:   CURL* h = curl_easy_init();  ...  applyGlobalCurlConfig(h);
// That sets redirects, TLS peer and host verification (on unless "config.ini" turns it off with
// CONFIG TLS_VERIFY=0), TLS version, ALPN/NPN, HTTP version, DNS cache time-out and, in trace
// mode, the verbose trace callback. Every transfer also calls applyCurlTransferLimits(h), also in
// plain-HTTP mode: http and https only (redirects too), at most kMaxTransferRedirects redirects,
// the connect time-out and the low-speed limit, so that no server can hold a transfer for ever.
//
// Threads: the start-up code and the patch thread initialise the record; any thread applies it.
// The record is read and written under a lock (getGlobalCurlConfig returns a copy,
// setGlobalCurlConfig replaces it); the switches are atomics.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

struct GlobalCurlConfig {
  bool _enabledSSLVerify = true;  // peer and host certificate checks
  bool _enabledFollowLocation = true;
  bool _enabledALPN = true;
  bool _enabledNPN = true;
  int _sslVersion = CURL_SSLVERSION_TLSv1;         // 1: TLS 1.x
  int _httpVersion = CURL_HTTP_VERSION_1_1;        // 2 until initGlobalCurlConfig, then 4 (HTTP/2 over TLS)
  int _dnsCacheTimeoutSeconds = 300;
  // A transfer that cannot connect within this time fails.
  long _connectTimeoutSeconds = 30;
  // A transfer slower than _lowSpeedLimitBytesPerSecond for _lowSpeedTimeSeconds in a row fails
  // (also one that receives nothing at all, e.g. a request the server never answers).
  long _lowSpeedLimitBytesPerSecond = 1024;
  long _lowSpeedTimeSeconds = 60;
};

// A copy of the process-wide record.
GlobalCurlConfig getGlobalCurlConfig();
// Replaces the process-wide record (the start-up code turns ALPN/NPN off in plain-HTTP mode).
void setGlobalCurlConfig(const GlobalCurlConfig& config);

// "config.ini" key (section CONFIG) that turns TLS certificate checks off for local testing when
// set to 0, false, no or off. Checks stay on for any other value and when the key is absent.
constexpr wchar_t kTlsVerifyConfigKeyW[] = L"TLS_VERIFY";

// "config.ini" keys (section CONFIG) for the time limits of every transfer: whole positive numbers
// of seconds and bytes per second; an absent or unusable value keeps the default (30 s, 1024 B/s
// over 60 s).
constexpr wchar_t kConnectTimeoutConfigKeyW[] = L"CONNECT_TIMEOUT";
constexpr wchar_t kLowSpeedLimitConfigKeyW[] = L"LOW_SPEED_LIMIT";
constexpr wchar_t kLowSpeedTimeConfigKeyW[] = L"LOW_SPEED_TIME";

// Redirects a transfer follows at most; the schemes it may use, also after a redirect.
constexpr long kMaxTransferRedirects = 5;
constexpr char kTransferProtocols[] = "http,https";

// Sets the transfer values (HTTP version 2 over TLS, TLS verification and the time limits from
// "config.ini") and logs the OS version and every field. who names the caller in the log ("CEF CLIENT", "PATCHER").
void initGlobalCurlConfig(const wchar_t* who);

// One option as applyGlobalCurlConfig sets it.
struct CurlOptionSetting {
  CURLoption option;
  long value = 0;              // for number options
  void* function = nullptr;    // for CURLOPT_DEBUGFUNCTION
  const char* text = nullptr;  // for string options
};

// The options applyGlobalCurlConfig sets for config, in order. Pure; what the tests check.
std::vector<CurlOptionSetting> buildCurlOptions(const GlobalCurlConfig& config, bool traceMode);

// Applies the record (and the trace mode) to an easy handle. 0 for a null handle, else the result
// of the last option set (the first failure, if one failed, is logged).
int applyGlobalCurlConfig(CURL* handle);

// The options applyCurlTransferLimits sets for config: protocols, redirect protocols, redirect
// limit, connect time-out, low-speed limit and time. Pure.
std::vector<CurlOptionSetting> buildTransferLimitOptions(const GlobalCurlConfig& config);
// Applies them to an easy handle (whatever the plain-HTTP mode says). 0 for a null handle, else
// the first failure's code (logged) or 0.
int applyCurlTransferLimits(CURL* handle);

void enableCurlTraceMode(const wchar_t* who);
void enableHttpMode(const wchar_t* who);
bool isCurlTraceMode();
bool isHttpMode();

// The trace-next-request flag of the telemetry POST: clear; set (only the first time in the
// process); read.
void clearTraceNextRequest();
void armTraceNextRequestOnce();
bool isTraceNextRequest();

// libcurl debug callback: informational texts are logged ("[TREL] Trace: ...", cut at the last line
// feed); other types are ignored. Always 0.
int curlTraceCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* user);

// Resets the switches and the record to their program-start values. Tests only.
void resetGlobalCurlStateForTest();
