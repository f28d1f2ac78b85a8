#include "QZPatcherLib/QZCurlTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "Foundation/QZGameServiceType.h"
#include "Platform/LogText.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace QZCurlTransfer {
namespace {

constexpr size_t kMaxNarrowBytes = 1024;
constexpr size_t kMaxTraceHeaderChars = 1536;
constexpr long kKeepAliveIdleSeconds = 120;
constexpr long kKeepAliveIntervalSeconds = 60;

// Informational trace texts that are only noise in the patch log.
constexpr const char* kDroppedTraceTexts[] = {
    "encrypted data", "decrypted data", "schannel_recv cleanup", "schannel: client wants to", "need more data",
    "CURLE_AGAIN",
};

std::wstring wide(const std::string& text) { return platform::utf8ToWide(text); }

std::string cutAtLastLineFeed(std::string text) {
  const auto lastLineFeed = text.rfind('\n');
  if (lastLineFeed != std::string::npos) text.resize(lastLineFeed);
  return text;
}

// Appends to list; on failure the list stays as it was.
curl_slist* append(curl_slist* list, const char* header) {
  curl_slist* grown = curl_slist_append(list, header);
  return grown ? grown : list;
}

// The whole file's size the answer announces by its own length (the bytes kept from before plus
// its Content-Length), -1 when it has none.
std::int64_t answerLength(const QZCurlTransferRecord& record) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(record.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return -1;
  }
  return record.resumeOffset + static_cast<std::int64_t>(length);
}

// Whether the answer's body has an end of its own (a length, chunks, or an HTTP/2 or later
// stream), so that a clean end means it came whole; a body without one ends with the connection,
// which a cut looks like.
bool bodyHasItsOwnEnd(const QZCurlTransferRecord& record) {
  if (answerLength(record) >= 0) return true;
  long version = 0;
  if (curl_easy_getinfo(record.handle, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
      version >= CURL_HTTP_VERSION_2_0) {
    return true;
  }
  curl_header* encoding = nullptr;
  if (curl_easy_header(record.handle, "Transfer-Encoding", 0, CURLH_HEADER, -1, &encoding) != CURLHE_OK || !encoding ||
      !encoding->value) {
    return false;
  }
  std::string value = encoding->value;
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value.find("chunked") != std::string::npos;
}

// At the first bytes of a 2xx answer: the size the file may reach (the announced size, or for
// QZSizeCheck::CutOnly the answer's own length where it has one). False, with the answer refused,
// when its own length already disagrees with an exact announced size (nothing of it is written).
bool settleSizeLimit(QZCurlTransferRecord& record) {
  if (record.expectedSize < 0) return true;
  const std::int64_t own = answerLength(record);
  if (record.sizeCheck == QZSizeCheck::CutOnly) {
    record.sizeLimit = own >= 0 ? own : record.expectedSize;
    return true;
  }
  record.sizeLimit = record.expectedSize;
  if (own < 0 || own == record.expectedSize) return true;
  record.answerSize = own;
  record.sizeRefused = true;
  return false;
}

// How a completed 2xx answer's file of `record.offset` bytes stands against the announced size.
enum class SizeVerdict { Fits, CutShort, Disagrees };

SizeVerdict judgeSize(QZCurlTransferRecord& record) {
  if (record.expectedSize < 0 || record.offset == record.expectedSize) return SizeVerdict::Fits;
  // A body without an end of its own that ended early looks complete to libcurl; the size
  // announced beforehand tells it was cut.
  if (!bodyHasItsOwnEnd(record) && record.offset < record.expectedSize) return SizeVerdict::CutShort;
  if (record.sizeCheck == QZSizeCheck::CutOnly) return SizeVerdict::Fits;
  record.answerSize = record.offset;
  return SizeVerdict::Disagrees;
}

// A 2xx answer that disagrees with the announced size: nothing this answer brought is kept (the
// file is cut back, through its open descriptor, to what it held before), and the cause names the
// address and both sizes.
int refuseSize(QZCurlTransferRecord& record, CURL* handle, EFailureSite site) {
  if (record.file) {
    std::fflush(record.file);
    if (::ftruncate(::fileno(record.file), record.resumeOffset) != 0) record.writeError = errno;
    closeFile(record);
  }
  const char* address = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address);
  const std::string shown = platform::redactUrlCredentials(address ? address : "");
  const std::string announced = std::to_string(record.expectedSize);
  std::string cause;
  if (record.answerSize >= 0) {
    writeLog(__LINE__, ePatchLog_Error, L"complete answer of %lld bytes where %lld were announced: %S",
             static_cast<long long>(record.answerSize), static_cast<long long>(record.expectedSize),
             record.destination.c_str());
    cause = shown + ": the server sent a file of " + std::to_string(record.answerSize) + " bytes where " +
            announced + " bytes were announced";
  } else {
    writeLog(__LINE__, ePatchLog_Error, L"answer goes beyond the %lld bytes announced, stopped: %S",
             static_cast<long long>(record.expectedSize), record.destination.c_str());
    cause = shown + ": the server sent more than the " + announced + " bytes announced";
  }
  QZPatcherUtil::noteFailureCause(wide(cause));
  noteFailure(kDownloadSizeDisagreement, site, record.destination);
  return kDownloadSizeDisagreement;
}

}  // namespace

std::FILE* openDestination(QZCurlTransferRecord& record, platform::WriteOpen how, std::int64_t* size) {
  const platform::OpenedForWriting opened = platform::openForWriting(record.destination, how);
  if (opened.linkRemoved) {
    writeLog(__LINE__, ePatchLog_Warn, L"removed a link or special file where a download goes (not followed): %S",
             record.destination.c_str());
  }
  if (opened.sharedReplaced) {
    writeLog(__LINE__, ePatchLog_Warn, L"replaced a file with other names where a download goes (not written): %S",
             record.destination.c_str());
  }
  if (opened.fd < 0) {
    record.writeError = opened.error != 0 ? opened.error : EIO;
    return nullptr;
  }
  std::FILE* file = ::fdopen(opened.fd, how == platform::WriteOpen::Truncate ? "wb" : "ab");
  if (!file) {
    record.writeError = errno;
    ::close(opened.fd);
    return nullptr;
  }
  if (size) *size = opened.size;
  return file;
}

const TraceFormats kSharedTraceFormats{L"== Trace(%s): %s", L"== Trace(%s): %s %s"};
const TraceFormats kOneTimeTraceFormats{L"== Trace(%s/2): %s", L"== Trace(%s/2): %s %s"};

std::string patchBaseUrl() {
  const std::string fallback = platform::wideToUtf8(QZGameServiceType::getInstance().getPatchUrl());
  std::string base = LauncherConfig::getInstance()->getConfigValueA("PATCH_URL", fallback.c_str());
  // A backslash never separates the pieces of an address: each becomes a slash before the folder's
  // trailing "/" is looked for, so "http://h/game\" gives "http://h/game/" and not "game//".
  std::replace(base.begin(), base.end(), '\\', '/');
  if (base.empty() || base.back() == '/') return base;
  // The base is a folder: without its "/" every server path would be glued onto its last name.
  base += '/';
  static std::mutex mutex;
  static std::string logged;
  std::lock_guard<std::mutex> lock(mutex);
  if (logged != base) {
    logged = base;
    const std::string shown = platform::redactUrlCredentials(base);
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] PATCH_URL has no trailing \"/\": using %S", L"PATCHER", shown.c_str());
  }
  return base;
}

std::string buildAddress(const char* filePathName, const char* filename, bool collapseDoubleSlash) {
  std::string address = patchBaseUrl();
  address += filePathName ? filePathName : "";
  address += filename ? filename : "";
  if (collapseDoubleSlash) {
    const auto doubleSlash = address.find("//");
    if (doubleSlash != std::string::npos && doubleSlash > 6) address.replace(doubleSlash, 2, "/");
  }
  return address;
}

bool toNarrow(const wchar_t* text, std::string& out) {
  if (!text) return false;
  out = platform::wideToUtf8(text);
  return out.size() < kMaxNarrowBytes;
}

bool toNarrowArguments(const wchar_t* filePathName, const wchar_t* filename, const wchar_t* destFilename,
                       std::string& path, std::string& name, std::string& destination) {
  for (auto [text, out] : {std::pair{filePathName, &path}, std::pair{filename, &name},
                           std::pair{destFilename, &destination}}) {
    if (!toNarrow(text, *out)) {
      writeLog(__LINE__, ePatchLog_Error, L"failed to convert unicode: %s", text ? text : L"");
      return false;
    }
  }
  return true;
}

bool prepareDestination(QZCurlTransferRecord& record, const char* destination, bool overwrite,
                        const wchar_t* resumeLogFormat, bool offsetOnly) {
  std::int64_t offset = 0;
  record.destination = destination ? destination : "";
  struct stat info {};
  // Only a file of its own is resumed; anything else there (a link above all) is replaced, never
  // followed, by the one opening rule.
  if (!overwrite && destination && ::lstat(destination, &info) == 0 && !S_ISDIR(info.st_mode) &&
      !(S_ISREG(info.st_mode) && info.st_size == 0)) {
    writeLog(__LINE__, ePatchLog_Info, L"Checking file");
    std::int64_t size = 0;
    record.file = openDestination(record, platform::WriteOpen::Keep, &size);
    if (!record.file) {
      writeLog(__LINE__, ePatchLog_Error, L"failed to open the file to append");
      return false;
    }
    // The range asked for starts one byte before the end of what is kept, so a resume asks for one
    // byte more than it lacks (536,870,913 bytes for a 512 MiB remainder). That byte is what makes
    // every resume a range the server can satisfy: a kept file that is already whole would
    // otherwise ask for a range starting at the end of the file, which servers refuse (416), and
    // the run would fail on a file it has. One byte per resume is the whole cost.
    offset = size > 0 ? size - 1 : 0;
    if (::ftruncate(::fileno(record.file), offset) != 0) {
      writeLog(__LINE__, ePatchLog_Error, L"failed to SetEndOfFile");
      if (::ftruncate(::fileno(record.file), 0) != 0) {
        record.writeError = errno;
        closeFile(record);
        return false;
      }
      offset = 0;
    }
    if (offset > 0) {
      if (offsetOnly) writeLog(__LINE__, ePatchLog_Info, resumeLogFormat, static_cast<long long>(offset));
      else writeLog(__LINE__, ePatchLog_Info, resumeLogFormat, destination, static_cast<long long>(offset));
    }
  }
  record.offset = offset;
  record.resumeOffset = offset;
  return true;
}

size_t writeBody(char* ptr, size_t size, size_t count, void* data) {
  auto& record = *static_cast<QZCurlTransferRecord*>(data);
  const size_t bytes = size * count;
  if (record.abort) return 0;
  if (!record.statusChecked) {
    // Only a 2xx answer becomes the file; the body of any other answer is read and dropped.
    record.statusChecked = true;
    long status = 0;
    curl_easy_getinfo(record.handle, CURLINFO_RESPONSE_CODE, &status);
    record.bodyRefused = status < 200 || status > 299;
    if (!record.bodyRefused && !settleSizeLimit(record)) return 0;
  }
  if (record.bodyRefused) return bytes;
  if (record.sizeLimit >= 0 && static_cast<std::uint64_t>(bytes) >
                                   static_cast<std::uint64_t>(record.sizeLimit - std::min(record.offset, record.sizeLimit))) {
    // More than the size announced for this file: the transfer ends here, before the disk fills
    // with a body that never ends, and nothing beyond the size is written.
    record.sizeRefused = true;
    return 0;
  }
  if (!record.file) {
    if (record.destination.empty()) {
      writeLog(__LINE__, ePatchLog_Error, L"empty filename in curl");
      return 0;
    }
    record.file = openDestination(record, platform::WriteOpen::Truncate);
    if (!record.file) {
      writeLog(__LINE__, ePatchLog_Error, L"failed to open file in curl(%d): %S", record.writeError,
               record.destination.c_str());
      return 0;
    }
    record.offset = 0;
  }
  if (!record.writeBuffer) {
    // Before the first write to the file: a larger buffer than stdio's few KiB.
    record.writeBuffer.reset(new (std::nothrow) char[kDownloadWriteBufferBytes]);
    if (record.writeBuffer) std::setvbuf(record.file, record.writeBuffer.get(), _IOFBF, kDownloadWriteBufferBytes);
  }
  const size_t written = std::fwrite(ptr, 1, bytes, record.file);
  if (written != bytes) record.writeError = errno != 0 ? errno : EIO;
  record.offset += static_cast<std::int64_t>(written);
  // What arrived reaches the file at least every kDownloadFlushIntervalMs, also when the body comes
  // slowly (a resume after a kill keeps it).
  const std::uint32_t now = platform::getTickCount();
  if (written == bytes && now - record.flushTick >= kDownloadFlushIntervalMs) {
    record.flushTick = now;
    if (std::fflush(record.file) != 0) {
      record.writeError = errno != 0 ? errno : EIO;
      return 0;
    }
  }
  return written;
}

int traceTransfer(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* user) {
  const TraceFormats& formats = user ? *static_cast<const TraceFormats*>(user) : kSharedTraceFormats;
  if (!data) return 0;
  // Texts name URLs (redirects, connections) and headers carry credentials: neither reaches the log.
  if (type == CURLINFO_TEXT) {
    const std::string text(data, size);
    for (const char* dropped : kDroppedTraceTexts)
      if (text.find(dropped) != std::string::npos) return 0;
    const std::string shown = platform::redactUrlCredentials(cutAtLastLineFeed(text));
    writeLog(__LINE__, ePatchLog_Info, formats.info, kSourceNameW, wide(shown).c_str());
    return 0;
  }
  if (type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) {
    const std::string headers = platform::dropAuthorizationHeaders(std::string_view(data, size));
    if (headers.empty()) return 0;
    std::string text = platform::redactUrlCredentials(cutAtLastLineFeed(headers));
    if (text.size() > kMaxTraceHeaderChars) text = "OVER at MAX LIMIT.";
    const wchar_t* direction = type == CURLINFO_HEADER_IN ? L"<= Recv header" : L"=> Send header";
    writeLog(__LINE__, ePatchLog_Info, formats.header, kSourceNameW, direction, wide(text).c_str());
  }
  return 0;
}

void enableTrace(CURL* handle, const TraceFormats& formats) {
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &traceTransfer);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, const_cast<TraceFormats*>(&formats));
}

curl_slist* buildRequestHeaders(CURL* handle, const std::vector<std::string>& noCacheNames, const char* filename,
                                const TraceFormats& formats) {
  curl_slist* list = nullptr;
  const std::string name = filename ? filename : "";
  for (const auto& noCache : noCacheNames) {
    if (name.find(noCache) == std::string::npos) continue;
    list = append(list, "Cache-Control: no-cache, no-store, must-revalidate");
    list = append(list, "Pragma: no-cache");
    list = append(list, "Expires: 0");
    enableTrace(handle, formats);
  }
  list = append(list, "Connection: keep-alive");
  list = append(list, "Keep-Alive: timeout=5, max=100");
  return list;
}

void setCommonOptions(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kDownloaderUserAgent);
  curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  applyCurlTransferLimits(handle);
}

void captureErrorText(QZCurlTransferRecord& record, CURL* handle) {
  record.errorText[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, record.errorText);
}

void noteTransferCause(CURL* handle, CURLcode result, long status, const char* errorText) {
  const char* address = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address);
  std::string cause = platform::redactUrlCredentials(address ? address : "") + ": ";
  if (status > 0) {
    cause += "HTTP status " + std::to_string(status);
  } else {
    // libcurl's own words name the host, the port or the TLS error; its generic text does not.
    const std::string generic = curl_easy_strerror(result);
    const std::string detail = errorText ? cutAtLastLineFeed(errorText) : std::string();
    if (detail.empty()) cause += generic;
    else if (detail.find(generic) != std::string::npos) cause += detail;
    else cause += generic + " (" + detail + ")";
  }
  QZPatcherUtil::noteFailureCause(wide(cause));
}

void noteWriteCause(const std::string& destination, int error) {
  QZPatcherUtil::noteFailureCause(wide("cannot write " + destination + ": " +
                                       (error != 0 ? std::strerror(error) : "input/output error")));
}

void noteStartCause(const std::string& address) {
  QZPatcherUtil::noteFailureCause(
      wide(platform::redactUrlCredentials(address) + ": " + curl_easy_strerror(CURLE_FAILED_INIT)));
}

void logRequest(const wchar_t* who, const std::string& address) {
  writeLog(__LINE__, ePatchLog_Info, L"REQ_URL(%s):%S", who, platform::redactUrlCredentials(address).c_str());
}

bool pollUserCancel() {
  if (QZPatcherMessageQueue::getInstance().pop(1, nullptr) != ePatcherMessage_Cancel) return false;
  noteUserCancel();
  QZPatcherUtil::haltPatchRun();
  writeLog(__LINE__, ePatchLog_Info, L"//// user aborted(downloading)(%d)", 1);
  return true;
}

void closeFile(QZCurlTransferRecord& record) {
  if (record.file) std::fclose(record.file);
  record.file = nullptr;
}

int finishTransfer(QZCurlTransferRecord& record, CURL* handle, CURLcode result, EFailureSite site) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status <= 299;
  // libcurl reports an error page that answers a resume as a refused range; the status is the
  // real cause.
  if (result == CURLE_RANGE_ERROR && !success && status != 0) result = CURLE_OK;
  // The write callback stopped an answer that disagreed with the announced size.
  if (success && record.sizeRefused) return refuseSize(record, handle, site);
  if (result != CURLE_OK) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to curl-perform: [%d] - %S", static_cast<int>(result),
             curl_easy_strerror(result));
    noteFailure(static_cast<std::uint64_t>(result), site, record.destination);
    // A refused write is the destination's fault; a cancel has no cause to show.
    if (record.writeError != 0) noteWriteCause(record.destination, record.writeError);
    else if (!record.abort) noteTransferCause(handle, result, 0, record.errorText);
    closeFile(record);
    return static_cast<int>(result);
  }
  if (!success) {
    noteTransferCause(handle, result, status, nullptr);
    noteFailure(static_cast<std::uint64_t>(status), site, record.destination);
    writeLog(__LINE__, ePatchLog_Error, L"failed to response : %d", static_cast<int>(status));
    closeFile(record);
    if (!record.destination.empty()) platform::removeFileEntry(record.destination);
    return kDownloadHardFailure;
  }
  if (!record.file) {
    // A 2xx answer without a body: the destination is an empty file.
    record.file = record.destination.empty() ? nullptr : openDestination(record, platform::WriteOpen::Truncate);
    if (!record.file) {
      noteWriteCause(record.destination, record.writeError);
      writeLog(__LINE__, ePatchLog_Error, L"failed to open file: %s", wide(record.destination).c_str());
      noteFailure(0, site, record.destination);
      return kDownloadHardFailure;
    }
  }
  const SizeVerdict verdict = judgeSize(record);
  if (verdict == SizeVerdict::Disagrees) return refuseSize(record, handle, site);
  errno = 0;
  const bool flushed = std::fflush(record.file) == 0;
  const bool closed = std::fclose(record.file) == 0;
  record.file = nullptr;
  if (!flushed || !closed) {
    noteWriteCause(record.destination, errno);
    writeLog(__LINE__, ePatchLog_Error, L"failed to write file: %s", wide(record.destination).c_str());
    noteFailure(0, site, record.destination);
    return kDownloadHardFailure;
  }
  if (verdict == SizeVerdict::CutShort) {
    // The attempt counts as cut short, and the retry rules fetch it again.
    writeLog(__LINE__, ePatchLog_Error, L"file of %lld bytes where %lld were announced: %S",
             static_cast<long long>(record.offset), static_cast<long long>(record.expectedSize),
             record.destination.c_str());
    noteFailure(CURLE_PARTIAL_FILE, site, record.destination);
    noteTransferCause(handle, CURLE_PARTIAL_FILE, 0, nullptr);
    return CURLE_PARTIAL_FILE;
  }
  return 0;
}

void noteFailure(std::uint64_t value, EFailureSite site, const std::string& destination) {
  TelemetryErrorDetail detail;
  detail.value = value;
  detail.text = failureSiteText(site);
  detail.wideText = wide(destination);
  noteTelemetryStatus(eTelemetry_PatcherError, &detail);
}

void noteUserCancel() { sendTelemetryEvent(eTelemetry_UserCancel); }

void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void reportDestinationFailure(QZCurlTransferRecord& record, const char* destination, EFailureSite site) {
  if (destination) writeLog(__LINE__, ePatchLog_Error, L"failed to open file: %S", destination);
  else writeLog(__LINE__, ePatchLog_Error, L"failed to open file");
  noteWriteCause(destination ? destination : "", record.writeError);
  noteFailure(0, site, destination ? destination : "");
  closeFile(record);
}

}  // namespace QZCurlTransfer
