/*
 * Finds the content length of many server files over libcurl's multi interface, driven on the
 * calling thread. getFileSizesConcurrently keeps up to kMaxSizeQueryTransfers header-only
 * transfers in one multi handle, built by addSizeRequest. It polls the user's cancel between
 * rounds, and hands each finished transfer to collectResult, which records its size and destroys
 * it. The narrow address strings belong to getFileSizesConcurrently and must outlive every
 * transfer, because each transfer keeps a raw pointer to its string as private data.
 */
#include "QZPatcherLib/QZPatcherUtilSizes.h"

#include <memory>
#include <set>

#include "Foundation/QZHash.h"
#include "Foundation/StringUtil.h"
#include "Platform/LogText.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZPatcherLib/QZCurlTransfer.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"

namespace {

// Longest wait for socket activity: the user's cancel is polled at least this often.
constexpr long kCancelPollMs = 100;

// With CURLOPT_HEADER set, the header bytes also reach the write callback; returning the full
// count keeps libcurl from treating the write as failed.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// libcurl's suggested wait, bounded to [0, kCancelPollMs] ms (none means the bound).
int pollTimeoutMs(CURLM* multi) {
  long timeout = -1;
  curl_multi_timeout(multi, &timeout);
  // For example, a suggested 250 ms or -1 (no timer pending) gives 100, and 30 stays 30.
  if (timeout < 0 || timeout > kCancelPollMs) return static_cast<int>(kCancelPollMs);
  return static_cast<int>(timeout);
}

// Reads one finished transfer into the map, then removes and destroys it.
void collectResult(CURLM* multi, CURLMsg* message, FileSizeMap& out, double& totalSize) {
  CURL* handle = message->easy_handle;
  char* address = nullptr;
  // The private data is the narrow address pointer that addSizeRequest stored; a null pointer
  // becomes an empty address.
  curl_easy_getinfo(handle, CURLINFO_PRIVATE, &address);
  const std::string requested = address ? address : "";
  // The redacted copy is used only in log lines; the map key is built from the unredacted address.
  const std::string shownText = platform::redactUrlCredentials(requested);
  const char* shown = shownText.c_str();
  if (message->data.result == CURLE_OK) {
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (status != 200)
      QZPatcherUtil::writeFileLog(ePatchLog_Error, L"GET of %S returned http status code %d", shown,
                                  static_cast<int>(status));
    // Any 2xx counts, so a 204 is logged by the check above and is still recorded when it has a
    // length.
    if (status >= 200 && status < 300) {
      if (length >= 0) {
        const double size = static_cast<double>(length);
        // An address requested twice writes the same key.
        out[qz::computeHashW(qz::convertLocaleToUtf16(requested).c_str())] = size;
        totalSize += size;
      } else {
        QZPatcherUtil::writeFileLog(ePatchLog_Error, L"no content length: %S", shown);
      }
    }
  } else {
    QZPatcherUtil::writeFileLog(ePatchLog_Error, L"error code(%d) : %S\n", static_cast<int>(message->data.result),
                                curl_easy_strerror(message->data.result));
  }
  // The handle is removed before it is destroyed; the caller must already have dropped it from its
  // active set.
  curl_multi_remove_handle(multi, handle);
  curl_easy_cleanup(handle);
}

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// CheckSize that also hands back the transfer it added (null when none was added).
CURLMcode addSizeRequest(curl_slist* headers, CURLM* multi, const char* address, CURL** added);

}  // namespace

// The added handle is not returned here, so the multi handle alone owns the transfer.
CURLMcode CheckSize(curl_slist* headers, CURLM* multi, const char* address) {
  CURL* added = nullptr;
  return addSizeRequest(headers, multi, address, &added);
}

namespace {

CURLMcode addSizeRequest(curl_slist* headers, CURLM* multi, const char* address, CURL** added) {
  *added = nullptr;
  CURL* handle = curl_easy_init();
  // On failure nothing is added to multi.
  if (!handle) return CURLM_OUT_OF_MEMORY;
  if (isCurlTraceMode()) QZCurlTransfer::logRequest(L"CheckSize", address);
  // A HEAD request: the headers carry the length and no body is sent, so the connection stays
  // reusable for the next request.
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardBody);
  curl_easy_setopt(handle, CURLOPT_URL, address);
  curl_easy_setopt(handle, CURLOPT_PRIVATE, address);
  // Keeps libcurl from using signals for timeouts.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
  // These run after the options above and before the header list, so they may replace earlier
  // options, and the header list set next replaces any list they set.
  QZCurlTransfer::setCommonOptions(handle);
  applyGlobalCurlConfig(handle);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  const CURLMcode result = curl_multi_add_handle(multi, handle);
  // When adding fails, the handle is destroyed and *added stays null.
  if (result != CURLM_OK) curl_easy_cleanup(handle);
  else *added = handle;
  return result;
}

}  // namespace

namespace QZPatcherUtil {

void getFileSizesConcurrently(const wchar_t*, const std::vector<std::wstring>& addresses, FileSizeMap& out,
                              double& totalSize) {
  // The outputs are reset first, so even the early return leaves an empty map and a zero total.
  totalSize = 0;
  out.clear();
  std::unique_ptr<curl_slist, ListCleanup> headers(curl_slist_append(nullptr, "Connection: Keep-Alive"));
  // If the first append failed, the list stays null and requests go without these headers.
  if (headers) curl_slist_append(headers.get(), "Keep-Alive: timeout=5, max=100");
  std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
  if (!multi) {
    writeFileLog(ePatchLog_Error, L"error code(%d)\n", static_cast<int>(CURLM_OUT_OF_MEMORY));
    return;
  }
  curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kMaxSizeQueryTransfers));

  // The vector is filled before any transfer is added, so it never reallocates and every stored
  // pointer stays valid until the function returns.
  std::vector<std::string> narrow;
  narrow.reserve(addresses.size());
  for (const std::wstring& address : addresses) narrow.push_back(qz::convertUtf16ToLocale(address));

  size_t next = 0;
  std::set<CURL*> active;
  while (true) {
    // Keep at most kMaxSizeQueryTransfers transfers in the handle.
    while (active.size() < kMaxSizeQueryTransfers && next < narrow.size()) {
      CURL* handle = nullptr;
      // next advances even when adding fails, so a failed address is logged and skipped, not
      // retried.
      const CURLMcode result = addSizeRequest(headers.get(), multi.get(), narrow[next++].c_str(), &handle);
      if (result == CURLM_OK) active.insert(handle);
      else
        writeFileLog(ePatchLog_Error, L"error code(%d)\n", static_cast<int>(result));
    }
    // Reached when every address has been added and finished, including at once for an empty list.
    if (active.empty()) break;
    // The transfers still running are dropped unanswered; the caller sees the halt flag.
    if (QZCurlTransfer::pollUserCancel()) break;

    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi.get(), &running);
    if (performed != CURLM_OK) {
      writeFileLog(ePatchLog_Error, L"error code(%d)\n", static_cast<int>(performed));
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        // The handle is erased before collectResult destroys it, so active never holds a dead
        // pointer.
        active.erase(message->easy_handle);
        collectResult(multi.get(), message, out, totalSize);
      } else {
        writeFileLog(ePatchLog_Error, L"error: after curl_multi_info_read(), CURLMsg = %d",
                     static_cast<int>(message->msg));
      }
    }
    // With nothing running, the loop skips the wait and goes straight to refilling or ending.
    if (running > 0) {
      // The wait is capped by pollTimeoutMs, so the cancel check runs at least every 100 ms.
      const CURLMcode polled = curl_multi_poll(multi.get(), nullptr, 0, pollTimeoutMs(multi.get()), nullptr);
      if (polled != CURLM_OK) {
        writeFileLog(ePatchLog_Error, L"error code(%d)\n", static_cast<int>(polled));
        break;
      }
    }
  }
  // Transfers still in the handle after a multi failure are destroyed unanswered.
  for (CURL* handle : active) {
    curl_multi_remove_handle(multi.get(), handle);
    curl_easy_cleanup(handle);
  }
}

}  // namespace QZPatcherUtil
