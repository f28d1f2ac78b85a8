// Pieces both downloaders share: the request address, preparing (and resuming) the destination,
// the write callback, the request headers, the trace callback, and the evaluation of a finished
// transfer. Internal to the patch engine's downloaders.
// Threads: every function works on the record or handle it is given (the caller's thread).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NoFollowFile.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZFailureSite.h"

namespace QZCurlTransfer {

// Names the downloader in its log lines.
constexpr wchar_t kSourceNameW[] = L"QZCurlFileDownloader";

// The patch server's base address: CONFIG "PATCH_URL", else the game-service patch URL, its
// backslashes turned into slashes and a trailing "/" added when it lacks one (logged once per
// address).
std::string patchBaseUrl();
// base + filePathName + filename; with collapseDoubleSlash the first "//" found after position 6
// becomes "/" (a "//" right after the scheme is left alone).
std::string buildAddress(const char* filePathName, const char* filename, bool collapseDoubleSlash);

// UTF-8 form of text, at most 1023 bytes; false for null or longer text.
bool toNarrow(const wchar_t* text, std::string& out);
// The three wide arguments of a download in UTF-8; logs "failed to convert unicode" and answers
// false when one of them cannot be converted.
bool toNarrowArguments(const wchar_t* filePathName, const wchar_t* filename, const wchar_t* destFilename,
                       std::string& path, std::string& name, std::string& destination);

// Resume rules: with overwrite false and an existing destination of n bytes, n - 1 bytes are kept
// (the last byte is fetched again) and the file is opened for appending (a link there is removed
// and a new file opened instead; a file that cannot be cut back is emptied and fetched whole);
// otherwise nothing is opened and the write callback creates the file. resumeLogFormat takes the
// destination (%S) and the offset (%I64d), or only the offset when offsetOnly is set. False, with
// record.writeError set, when the file cannot be opened for appending or emptied.
bool prepareDestination(QZCurlTransferRecord& record, const char* destination, bool overwrite,
                        const wchar_t* resumeLogFormat, bool offsetOnly);

// Opens the record's destination for writing by the engine's one rule for files in the game
// folder (Platform/NoFollowFile.h): never through a link, also on the way; a link found there is
// removed and a file with other names replaced (both logged). Truncate empties the file, Keep appends (size: the bytes kept). Null on failure, with
// record.writeError set.
std::FILE* openDestination(QZCurlTransferRecord& record, platform::WriteOpen how, std::int64_t* size = nullptr);

// libcurl write callback (data: the record). Refuses data after a cancel; drops the body of an
// answer that is not 2xx; creates the destination on the first byte when nothing was opened.
size_t writeBody(char* ptr, size_t size, size_t count, void* data);

// Trace formats for the two downloaders (passed as the debug callback's data).
struct TraceFormats {
  const wchar_t* info;    // (source name, text)
  const wchar_t* header;  // (source name, direction, text)
};
extern const TraceFormats kSharedTraceFormats;
extern const TraceFormats kOneTimeTraceFormats;
// libcurl debug callback (user: a TraceFormats).
int traceTransfer(CURL* handle, curl_infotype type, char* data, size_t size, void* user);
// Switches verbose output with traceTransfer on for handle.
void enableTrace(CURL* handle, const TraceFormats& formats);

// The header list of one request: the three no-cache headers for every no-cache name that occurs
// in filename (each such match also switches tracing on), then the keep-alive headers.
curl_slist* buildRequestHeaders(CURL* handle, const std::vector<std::string>& noCacheNames, const char* filename,
                                const TraceFormats& formats);

// Options every transfer of the patch engine sets: the user agent, TCP no-delay and keep-alive
// (120 s idle, 60 s interval), and the HTTP settings' transfer limits (http and https only, also
// for redirects; few redirects; connect time-out; low-speed limit), whatever the HTTP mode.
void setCommonOptions(CURL* handle);

// libcurl's error text of the next transfer on handle goes into the record.
void captureErrorText(QZCurlTransferRecord& record, CURL* handle);
// Causes of failures for the front end (QZPatchRunState.h; the downloaders clear it when
// an attempt starts). The cause of a failed transfer: the address without user information, then
// the HTTP status (status > 0) or libcurl's error text for result.
void noteTransferCause(CURL* handle, CURLcode result, long status, const char* errorText);
// Notes that the destination could not be written (error: the system's error number).
void noteWriteCause(const std::string& destination, int error);
// Notes that no transfer to address could start: libcurl gave no handle (it could not be loaded, or
// memory ran out); its own words say which.
void noteStartCause(const std::string& address);

// Logs "REQ_URL(<who>):<address>" with the address's user information removed.
void logRequest(const wchar_t* who, const std::string& address);

// Polls the user's cancel (id 16 on channel 1 of the patcher queue). On a cancel: telemetry event
// 17, QZPatcherUtil::_g_patchHalted = 1, the log line "//// user aborted(downloading)(1)", and
// true. Patch thread only (it consumes the queue's cancel message).
bool pollUserCancel();

// Closes the record's file (if open) without checking.
void closeFile(QZCurlTransferRecord& record);

// Evaluates a performed transfer and closes the file: 0 for a 2xx answer whose file was written
// completely (an empty body creates an empty file), the libcurl error, CURLE_PARTIAL_FILE for a
// file whose size differs from the record's expectedSize (when known), or kDownloadHardFailure for
// any other status (the destination is removed) or a file that could not be written.
int finishTransfer(QZCurlTransferRecord& record, CURL* handle, CURLcode result, EFailureSite site);

// Telemetry status eTelemetry_PatcherError with the detail: value, the site's text (the failing
// operation's signature), the destination.
void noteFailure(std::uint64_t value, EFailureSite site, const std::string& destination);
// A destination that could not be prepared: logs "failed to open file", records the failure
// under the site and closes the record's file.
void reportDestinationFailure(QZCurlTransferRecord& record, const char* destination, EFailureSite site);
// Telemetry event 17 ("User Cancel").
void noteUserCancel();

// libcurl's one-time global set-up, done before the first handle is made.
void ensureGlobalInit();

}  // namespace QZCurlTransfer
