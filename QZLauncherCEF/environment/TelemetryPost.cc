#include "QZLauncherCEF/environment/TelemetryPost.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "Platform/LogText.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace {

constexpr wchar_t kTag[] = L"TREL";
// Numbers that identify the two POST paths in the log.
constexpr int kRequestNowId = 858;
constexpr int kRequestQueuedId = 1138;

// How long one wait for socket activity lasts: the progress callback, and with it the abort
// check, runs at least this often.
constexpr int kPollSliceMs = 50;
// The collector's answer is not used; keep only its beginning.
constexpr size_t kMaxResponseBytes = 64 * 1024;

std::mutex g_timeoutsMutex;
TelemetryPostTimeouts g_timeouts;  // guarded by g_timeoutsMutex

size_t appendResponse(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (response->size() < kMaxResponseBytes) response->append(data, std::min(bytes, kMaxResponseBytes - response->size()));
  return bytes;
}

// Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int abortOnFlag(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort && abort->load() ? 1 : 0;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs the transfer through a multi handle that waits in short slices, so that libcurl calls the
// progress callback (and the abort flag is seen) several times a second even while the server is
// silent; curl_easy_perform would wait up to a second between calls.
CURLcode performAbortable(CURL* easy, const std::atomic<bool>* abort) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_FAILED_INIT;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    bool done = false;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (abort && abort->load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return result;
}

bool performTelemetryPost(const TelemetryRequest& request, int requestId, const wchar_t* failFormat,
                          const std::atomic<bool>* abort) {
  initCurlOnce();
  curl_slist* headers = nullptr;
  for (const char* header : {"Accept: application/json", "Content-Type: application/json", "charset: utf-8",
                             "Expect:"}) {  // no 100-continue round trip for larger records
    curl_slist* grown = curl_slist_append(headers, header);
    if (!grown) {
      curl_slist_free_all(headers);
      return false;
    }
    headers = grown;
  }
  CURL* easy = curl_easy_init();
  if (!easy) {
    curl_slist_free_all(headers);
    return false;
  }

  const std::string url = platform::wideToUtf8(request.url);
  const std::string body = platform::wideToUtf8(request.body);
  const TelemetryPostTimeouts timeouts = getTelemetryPostTimeouts();
  std::string response;

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "libcurl-agent/1.0");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeouts.totalTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendResponse);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &abortOnFlag);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, static_cast<void*>(const_cast<std::atomic<bool>*>(abort)));
  applyGlobalCurlConfig(easy);
  // http and https only (also for redirects), few redirects, the low-speed limit; the collector's
  // own connect time-out replaces the general one.
  applyCurlTransferLimits(easy);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeouts.connectTimeoutSeconds);
  if (isTraceNextRequest()) {
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &curlTraceCallback);
    clearTraceNextRequest();
  }

  const CURLcode result = performAbortable(easy, abort);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);

  const std::wstring shownUrl = platform::redactUrlCredentials(request.url);
  if (result != CURLE_OK) {
    writeLog(__LINE__, ePatchLog_Error, failFormat, kTag, requestId, static_cast<int>(result),
             platform::utf8ToWide(curl_easy_strerror(result)).c_str(), shownUrl.c_str());
    armTraceNextRequestOnce();
    return false;
  }
  if (status >= 400) {
    // The collector answered but did not take the record.
    writeLog(__LINE__, ePatchLog_Error, L"[%s] request(%d) rejected(HTTP %d): %s", kTag, requestId,
             static_cast<int>(status), shownUrl.c_str());
    return false;
  }
  return true;
}

}  // namespace

TelemetryPostTimeouts getTelemetryPostTimeouts() {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  return g_timeouts;
}

void setTelemetryPostTimeoutsForTest(const TelemetryPostTimeouts& timeouts) {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  g_timeouts = timeouts;
}

bool postTelemetryNow(const TelemetryRequest& request) {
  return performTelemetryPost(request, kRequestNowId, L"[%s] request(%d) failed1(%d): %s, %s", nullptr);
}

bool postTelemetryRequest(const TelemetryRequest& request, const std::atomic<bool>* abort) {
  return performTelemetryPost(request, kRequestQueuedId, L"[%s] request(%d) failed2(%d): %s, %s", abort);
}
