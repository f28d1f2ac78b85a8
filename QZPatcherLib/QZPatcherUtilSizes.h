// Sizes of many server files at once: one header-only request per address over libcurl's multi
// interface, at most kMaxSizeQueryTransfers at a time, all driven on the calling thread with
// curl_multi_poll. Only answers with a 2xx status and a known length count; an address that fails
// (also one that stalls past the low-speed limit) is logged and left out of the map (its size is
// unknown). The user's cancel is polled at least every 100 ms; it ends the query at once and
// leaves QZPatcherUtil::_g_patchHalted set for the caller.
// Threads: the patch worker thread; nothing is shared with other threads.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Key: qz::computeHashW of the requested address; value: its content length in bytes.
using FileSizeMap = std::map<std::uint32_t, double>;

// Transfers running at once (and so connections open at once).
constexpr size_t kMaxSizeQueryTransfers = 8;

// Adds one header-only size request for `address` to `multi`, with the header list `headers`.
// `address` must stay valid until the transfer is removed (it is kept as the transfer's private
// data). Returns libcurl's result of adding it.
CURLMcode CheckSize(curl_slist* headers, CURLM* multi, const char* address);

namespace QZPatcherUtil {

// Asks the size of every address; out is emptied and then holds one entry per address that
// answered 2xx with a length, totalSize their sum. The first argument is not used.
void getFileSizesConcurrently(const wchar_t* unused, const std::vector<std::wstring>& addresses, FileSizeMap& out,
                              double& totalSize);

}  // namespace QZPatcherUtil
