#include "QZPatcherLib/QZCurlTransferHandle.h"

#include <mutex>

namespace QZCurlTransfer {
namespace {

// One lock per kind of shared data libcurl asks for.
std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g_shareLocks[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g_shareLocks[data].unlock();
}

// The connection cache (and name lookups) the downloaders' handles share; made once, kept for the
// process (handles that use it may live until the end).
CURLSH* connectionShare() {
  static CURLSH* const share = [] {
    CURLSH* made = curl_share_init();
    if (!made) return made;
    curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &lockShare);
    curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &unlockShare);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return made;
  }();
  return share;
}

}  // namespace

CURL* renewHandle(CURL* handle, bool keepConnections) {
  if (handle) curl_easy_cleanup(handle);
  CURL* fresh = curl_easy_init();
  if (fresh && keepConnections) {
    if (CURLSH* share = connectionShare()) curl_easy_setopt(fresh, CURLOPT_SHARE, share);
  }
  return fresh;
}

}  // namespace QZCurlTransfer
