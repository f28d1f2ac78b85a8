// The HTTP settings every transfer takes its transport options from, and the two process-wide
// switches that change transfers: the trace mode (libcurl's verbose text fed into the patch log)
// and the plain-HTTP mode (set by the start-up code for "--FORCE_HTTP").
//
// How a transfer uses them:   CURL* h = curl_easy_init();  ...  applyGlobalCurlConfig(h);
// That sets redirects, TLS peer and host verification (on unless "config.ini" turns it off with
// CONFIG TLS_VERIFY=0), TLS version, ALPN/NPN, HTTP version, DNS cache time-out and, in trace
// mode, the verbose trace callback.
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
};

// A copy of the process-wide record.
GlobalCurlConfig getGlobalCurlConfig();
// Replaces the process-wide record (the start-up code turns ALPN/NPN off in plain-HTTP mode).
void setGlobalCurlConfig(const GlobalCurlConfig& config);

// "config.ini" key (section CONFIG) that turns TLS certificate checks off for local testing when
// set to 0, false, no or off. Checks stay on for any other value and when the key is absent.
constexpr wchar_t kTlsVerifyConfigKeyW[] = L"TLS_VERIFY";

// Sets the transfer values (HTTP version 2 over TLS, TLS verification from "config.ini") and logs
// the OS version and every field. who names the caller in the log ("CEF CLIENT", "PATCHER").
void initGlobalCurlConfig(const wchar_t* who);

// One option as applyGlobalCurlConfig sets it.
struct CurlOptionSetting {
  CURLoption option;
  long value = 0;              // for number options
  void* function = nullptr;    // for CURLOPT_DEBUGFUNCTION
};

// The options applyGlobalCurlConfig sets for config, in order. Pure; what the tests check.
std::vector<CurlOptionSetting> buildCurlOptions(const GlobalCurlConfig& config, bool traceMode);

// Applies the record (and the trace mode) to an easy handle. 0 for a null handle, else the result
// of the last option set (the first failure, if one failed, is logged).
int applyGlobalCurlConfig(CURL* handle);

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
