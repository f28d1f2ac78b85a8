// The easy handle of each transfer of the patch engine's downloaders. A handle is never used for a
// second transfer: libcurl (7.88) keeps a pointer to the last header of a handle's previous answer
// after freeing that answer's headers, and a folded header line (one that starts with a blank) at
// the start of the next answer is appended through it, so any server could write into freed
// memory. A fresh handle per transfer has no such pointer; a folded first line is then a failed
// transfer. Connections stay alive from transfer to transfer through a connection cache shared by
// the handles that ask for it. Internal to the patch engine's downloaders.
// Threads: any thread; the shared cache is guarded by its own locks.
#pragma once

#include <curl/curl.h>

namespace QZCurlTransfer {

// Cleans up `handle` (may be null) and returns a new easy handle, null when libcurl cannot make
// one. With keepConnections, the handle takes and leaves its connections in the process-wide
// connection cache (CURLOPT_FRESH_CONNECT still forces a new connection for one transfer).
CURL* renewHandle(CURL* handle, bool keepConnections);

}  // namespace QZCurlTransfer
