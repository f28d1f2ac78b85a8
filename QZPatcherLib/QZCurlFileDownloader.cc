/*
 * Runs the shared libcurl downloader: download() first refuses a file the disk cannot hold, then,
 * holding the instance mutex, runs downloadRealLocked and repeats it on a cut-short or range
 * failure and at most once more on a size disagreement. Each attempt resets the one shared
 * transfer record and gets a renewed handle, then reports progress through onTransferProgress.
 * That callback adds the bytes of completed files into a run-wide ProgressAccounting, which
 * setProgressCallback resets. getSize sends a header-only request on the same handle. The free
 * onDownload* functions turn progress figures into patcher queue messages.
 */
#include "QZPatcherLib/QZCurlFileDownloader.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "Platform/DiskSpace.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZCurlTransfer.h"
#include "QZPatcherLib/QZCurlTransferHandle.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

// noCacheNameList copies these six names into each downloader's _noCacheNames, which are handed to
// buildRequestHeaders with the requested filename on every download.
const char* const kNoCacheFileNames[6] = {"patcher_version", "patcher_files_version", "install_client_version",
                                          "client_version",  "ads_files",             "qzd00000.meta"};

namespace {

using namespace QZCurlTransfer;

// Progress accounting of a run, shared by all downloads until the next setProgressCallback.
struct ProgressAccounting {
  std::mutex mutex;
  // Zero means unset, so the first 2xx progress call of a run stores its own tick here.
  std::uint32_t downloadStartTick = 0;  // 0 until the first progress call of the run
  // Holds only whole files, and each destination is added once; the file in flight is added on top
  // in onTransferProgress.
  double completedBytes = 0;            // bytes of the files completed in this run
  // Stops the same destination from being added twice in a row, for example when a completed file
  // is fetched again within one run.
  std::string lastCompletedFile;        // destination last added to completedBytes
  std::uint32_t lastReportTick = 0;
  // setProgressCallback does not clear this, so the report throttle carries over from one run to
  // the next.
  bool lastReportTickSet = false;       // first set to the current tick minus 1000 ms
};

// The function-local static is built on first use and shared by every transfer.
ProgressAccounting& accounting() {
  static ProgressAccounting instance;
  return instance;
}

std::atomic<std::uint64_t> g_totalDownloadSize{0};

// Lets the local address be reused by the next connection.
int allowAddressReuse(void* /*data*/, curl_socket_t socket, curlsocktype /*purpose*/) {
  // Installed as CURLOPT_SOCKOPTFUNCTION; returning CURL_SOCKOPT_ERROR makes libcurl give up on
  // that connection.
  int one = 1;
  if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return CURL_SOCKOPT_ERROR;
  return CURL_SOCKOPT_OK;
}

std::vector<std::string> noCacheNameList() { return {std::begin(kNoCacheFileNames), std::end(kNoCacheFileNames)}; }

}  // namespace

// ---- flow progress callbacks -------------------------------------------------------------------

void onDownloadStats(std::uint64_t total, std::uint64_t /*totalAgain*/, std::uint64_t done, std::uint64_t speed,
                     const char* /*destination*/) {
  // Sends only the figures: the repeated total and the destination are ignored.
  QZPatcherMessage message;
  message.transferTotal = total;
  message.transferDone = done;
  message.transferSpeed = speed;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TransferStats, &message);
}

void onDownloadProgress(std::uint64_t total, std::uint64_t /*totalAgain*/, std::uint64_t done, std::uint64_t speed,
                        const char* destination) {
  auto& queue = QZPatcherMessageQueue::getInstance();
  QZPatcherMessage message;
  message.transferTotal = total;
  message.transferDone = done;
  message.transferSpeed = speed;
  message.name = platform::utf8ToWide(destination ? destination : "");
  queue.push(0, ePatcherMessage_TransferProgress, &message);
  // This matches any destination whose path contains "service.ini", and it then reports 100
  // percent and Finished after the progress message.
  if (destination && std::strstr(destination, "service.ini")) {
    QZPatcherMessage status;
    status.percent = 100;
    queue.push(0, ePatcherMessage_Status, &status);
    queue.push(0, ePatcherMessage_Finished, nullptr);
  }
}

void onDownloadProgressNamed(std::uint64_t total, std::uint64_t /*totalAgain*/, std::uint64_t done,
                             std::uint64_t speed, const char* destination) {
  // Counted in wchar_t units after conversion, so a 600-unit path keeps its first 511 units.
  constexpr size_t kMaxNameChars = 511;
  QZPatcherMessage message;
  message.transferTotal = total;
  message.transferDone = done;
  message.transferSpeed = speed;
  message.name = platform::utf8ToWide(destination ? destination : "");
  if (message.name.size() > kMaxNameChars) message.name.resize(kMaxNameChars);
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TransferProgressNamed, &message);
}

// ---- the shared downloader ---------------------------------------------------------------------

QZCurlFileDownloader::QZCurlFileDownloader() : _noCacheNames(noCacheNameList()) {
  // Called before any handle exists, because every later method creates or renews handles.
  ensureGlobalInit();
}

QZCurlFileDownloader::~QZCurlFileDownloader() {
  closeFile(_record);
  if (_handle) curl_easy_cleanup(_handle);
  curl_slist_free_all(_headers);
}

QZCurlFileDownloader* QZCurlFileDownloader::getInstance() {
  // C++ makes the initialization of the function-local static happen once, even when the first
  // calls come from several threads.
  static QZCurlFileDownloader* instance = new QZCurlFileDownloader();
  return instance;
}

std::uint64_t QZCurlFileDownloader::getTotalDownloadSize() { return g_totalDownloadSize.load(); }
void QZCurlFileDownloader::setTotalDownloadSize(std::uint64_t size) { g_totalDownloadSize.store(size); }

// Takes _mutex before run.mutex. Because download holds _mutex for a whole transfer, this waits
// for a running download, and the new callback applies only to later transfers.
void QZCurlFileDownloader::setProgressCallback(QZDownloadProgressCallback callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _progressCallback = callback;
  auto& run = accounting();
  std::lock_guard<std::mutex> runLock(run.mutex);
  run.downloadStartTick = 0;
  run.completedBytes = 0;
  run.lastCompletedFile.clear();
}

void QZCurlFileDownloader::resetSession() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Consumed by prepareHandle on the next download only; getSize renews the handle without looking
  // at it.
  _resetSession = 1;
  if (isCurlTraceMode()) writeLog(__LINE__, ePatchLog_Info, L"Clear Handle and Session(%s)", kSourceNameW);
}

std::string QZCurlFileDownloader::diskSpaceShortfall(const std::string& destination, bool resume,
                                                     std::int64_t expectedSize) {
  // A size of zero or less disables the check.
  if (expectedSize <= 0) return {};
  std::int64_t kept = 0;
  struct stat info {};
  // Only a regular file (lstat does not follow links) counts as kept, and only when resuming. With
  // 1000 bytes expected and 300 kept, 700 are needed; if 500 are free, a cause text is returned.
  if (resume && ::lstat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // Capping at expectedSize keeps the difference below from going negative, so an oversized
    // partial file needs 0 bytes.
    kept = std::min<std::int64_t>(info.st_size, expectedSize);
  }
  const auto needed = static_cast<std::uint64_t>(expectedSize - kept);
  const std::filesystem::path folder = std::filesystem::path(destination).parent_path();
  std::uint64_t freeBytes = 0;
  // A bare filename has an empty parent, so the current folder is measured. If the free space
  // cannot be read, the download is allowed.
  if (!platform::queryFreeDiskSpace(folder.empty() ? std::filesystem::path(".") : folder, freeBytes) ||
      needed <= freeBytes) {
    return {};
  }
  return "not enough disk space for " + destination + ": " + std::to_string(needed) + " bytes to download, " +
         std::to_string(freeBytes) + " free";
}

bool QZCurlFileDownloader::download(const wchar_t* filePathName, const wchar_t* filename,
                                    const wchar_t* destFilename, bool overwrite, std::int64_t expectedSize,
                                    QZSizeCheck check) {
  // Cleared on every call and set only when the retries end on a size disagreement, so it
  // describes the last call alone.
  _sizeDisagreed = false;
  std::string path, name, destination;
  if (!toNarrowArguments(filePathName, filename, destFilename, path, name, destination)) return false;
  // A download without overwrite is a resume, so the bytes already kept are subtracted.
  if (const std::string cause = diskSpaceShortfall(destination, !overwrite, expectedSize); !cause.empty()) {
    // It would only fill the disk (and keep it full with a partial file): refused before it starts.
    writeLog(__LINE__, ePatchLog_Error, L"%S", cause.c_str());
    QZPatcherUtil::noteFailureCause(platform::utf8ToWide(cause));
    return false;
  }
  // The disk check runs before this lock, so it does not wait behind another transfer.
  std::lock_guard<std::mutex> lock(_mutex);
  int result = downloadRealLocked(path.c_str(), name.c_str(), destination.c_str(), overwrite, expectedSize, check);
  int disagreements = 0;
  // Every retry passes overwrite true. For example: the first attempt is cut short, the retry
  // brings a complete file of another size, the next retry brings that size again, and the loop
  // stops with two disagreements.
  for (int retries = 0; result != 0 && retries < kDownloadMaxRetries; ++retries) {
    // A transfer cut short, or a resume the server answered with the whole file, starts over
    // from the beginning. A complete answer of another size is asked for once more (the server
    // may have been mended meanwhile), never again: it would only bring the same file. Anything
    // else is final.
    if (result == kDownloadSizeDisagreement) {
      // The loop ends with result still the disagreement code, which the check below reports.
      if (++disagreements > 1) break;
    } else if (result != CURLE_PARTIAL_FILE && result != CURLE_RANGE_ERROR) {
      // Failures of any other kind return here without the generic log line.
      return false;
    }
    result = downloadRealLocked(path.c_str(), name.c_str(), destination.c_str(), true, expectedSize, check);
  }
  if (result == 0) return true;
  if (result == kDownloadSizeDisagreement) {
    _sizeDisagreed = true;
    writeLog(__LINE__, ePatchLog_Error, L"the server's answers disagree with the announced size: %S",
             destination.c_str());
    return false;
  }
  // Reached when the last retry still failed with anything but a disagreement, including when the
  // retries ran out.
  writeLog(__LINE__, ePatchLog_Error, L"download try error");
  return false;
}

int QZCurlFileDownloader::downloadReal(const char* filePathName, const char* filename, const char* destFilename,
                                        bool overwrite, std::int64_t expectedSize, QZSizeCheck check) {
  // A single attempt: no disk check and no retries, and the raw result code goes back to the
  // caller.
  std::lock_guard<std::mutex> lock(_mutex);
  return downloadRealLocked(filePathName, filename, destFilename, overwrite, expectedSize, check);
}

bool QZCurlFileDownloader::prepareHandle() {
  // A fresh handle for every transfer (see QZCurlTransferHandle.h); connections stay in the
  // shared cache unless resetSession() asked for a new one.
  _handle = renewHandle(_handle, true);
  if (!_handle) return false;
  if (_resetSession == 1) {
    // libcurl then opens a new connection for this transfer instead of taking one from its cache.
    // The flag is cleared so that only one transfer does this.
    curl_easy_setopt(_handle, CURLOPT_FRESH_CONNECT, 1L);
    _resetSession = 0;
  }
  return true;
}

int QZCurlFileDownloader::downloadRealLocked(const char* filePathName, const char* filename,
                                             const char* destFilename, bool overwrite, std::int64_t expectedSize,
                                             QZSizeCheck check) {
  // The previous attempt's file is closed before the record is replaced, and the fresh record
  // carries no offset, abort or countedInRun over from it.
  closeFile(_record);
  _record = QZCurlTransferRecord{};
  // The callback is copied into the record, so onTransferProgress reads it without taking _mutex.
  _record.progressCallback = _progressCallback;
  _record.expectedSize = expectedSize;
  _record.sizeCheck = check;
  QZPatcherUtil::clearFailureCause();
  const std::string address = buildAddress(filePathName, filename, true);

  // This also sets up _record, whose offset is read below as the resume point.
  if (!prepareDestination(_record, destFilename, overwrite, L"resume downloading - %S(%I64dBytes)", false)) {
    reportDestinationFailure(_record, destFilename, eFailureSite_SharedDownload);
    return kDownloadHardFailure;
  }
  if (!prepareHandle()) {
    closeFile(_record);
    noteStartCause(address);
    return kDownloadHardFailure;
  }

  curl_easy_setopt(_handle, CURLOPT_URL, address.c_str());
  captureErrorText(_record, _handle);
  // libcurl calls the transfer-info function only when NOPROGRESS is 0.
  curl_easy_setopt(_handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(_handle, CURLOPT_XFERINFOFUNCTION, &QZCurlFileDownloader::onTransferProgress);
  curl_easy_setopt(_handle, CURLOPT_XFERINFODATA, &_record);
  curl_easy_setopt(_handle, CURLOPT_SOCKOPTFUNCTION, &allowAddressReuse);
  curl_easy_setopt(_handle, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(_handle, CURLOPT_WRITEDATA, &_record);
  // Larger receive blocks: fewer write calls into the file for large patch files.
  curl_easy_setopt(_handle, CURLOPT_BUFFERSIZE, kDownloadReceiveBufferBytes);
  // With offset 0 no range is requested, so the server sends the whole file.
  if (_record.offset > 0) curl_easy_setopt(_handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(_record.offset));
  setCommonOptions(_handle);

  // The old list is freed only now, because libcurl reads the list during curl_easy_perform; the
  // newest list lives until the next transfer or the destructor.
  curl_slist_free_all(_headers);
  _headers = buildRequestHeaders(_handle, _noCacheNames, filename, kSharedTraceFormats);
  curl_easy_setopt(_handle, CURLOPT_HTTPHEADER, _headers);
  // onTransferProgress needs the handle to read the response code.
  _record.handle = _handle;
  _record.startTick = platform::getTickCount();
  logRequest(L"QZCurlFileDownloader QZCurlFileDownloader::download_real", address);
  if (!isHttpMode()) applyGlobalCurlConfig(_handle);
  if (isCurlTraceMode()) enableTrace(_handle, kSharedTraceFormats);

  const CURLcode result = curl_easy_perform(_handle);
  // This is the value download() compares with CURLE_PARTIAL_FILE, CURLE_RANGE_ERROR and
  // kDownloadSizeDisagreement.
  return finishTransfer(_record, _handle, result, eFailureSite_SharedDownload);
}

// A non-zero return makes libcurl stop the transfer with CURLE_ABORTED_BY_CALLBACK.
int QZCurlFileDownloader::onTransferProgress(void* data, curl_off_t total, curl_off_t done, curl_off_t,
                                             curl_off_t) {
  auto& record = *static_cast<QZCurlTransferRecord*>(data);
  // A cancelled transfer normally ends at its next write; one that receives nothing ends here.
  if (record.abort) return 1;
  // Only the body of a 2xx answer is the file: the bytes of any other answer (an error page) are
  // neither progress nor part of the run's figures.
  long status = 0;
  curl_easy_getinfo(record.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    // A cancel seen during a non-2xx answer only sets abort, and the next call returns 1.
    if (pollUserCancel()) record.abort = 1;
    return 0;
  }

  const std::uint32_t now = platform::getTickCount();
  auto& run = accounting();
  std::uint64_t speed = 0;
  double runBytes = 0;
  std::uint32_t startTick = 0;
  bool finalReport = false;
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    if (!run.lastReportTickSet) {
      // Unsigned arithmetic, so this is still correct when the tick is below 1000.
      run.lastReportTick = now - 1000;
      run.lastReportTickSet = true;
    }
    if (run.downloadStartTick == 0) run.downloadStartTick = now;
    if (done > 0) {
      // Whole seconds with a floor of 1. For example, with 5,000,000 completed bytes, 1,000,000
      // done of an uncounted file and 4,500 ms elapsed: 6,000,000 / 4 gives 1,500,000 bytes per
      // second.
      const std::uint32_t seconds = std::max<std::uint32_t>(1, (now - run.downloadStartTick) / 1000);
      // Once the file is counted, its bytes are already in completedBytes and are not added again.
      runBytes = run.completedBytes + (record.countedInRun ? 0.0 : static_cast<double>(done));
      speed = static_cast<std::uint64_t>(runBytes / seconds);
      // A transfer whose size is still unknown (total 0) is not complete yet.
      if (total > 0 && total <= done && !record.countedInRun && record.destination != run.lastCompletedFile) {
        run.completedBytes += static_cast<double>(done);
        run.lastCompletedFile = record.destination;
        record.countedInRun = true;
        finalReport = true;  // the file's last value is always reported
      }
    } else {
      runBytes = run.completedBytes;
    }
    // Unsigned subtraction keeps the interval right across a wrap of the 32-bit tick. Only a
    // completion skips the throttle.
    if (!finalReport && now - run.lastReportTick < kDownloadReportIntervalMs) return 0;
    run.lastReportTick = now;
    startTick = run.downloadStartTick;
  }

  // Before the size is known, nothing is reported, but the run figures above are already updated.
  if (total > 0 && record.progressCallback) {
    const auto size = static_cast<std::uint64_t>(total);
    record.progressCallback(size, size, static_cast<std::uint64_t>(done), speed, record.destination.c_str());
    QZPatcherMessage message;
    // The whole run's bytes, not this file's, are sent with the run's start tick.
    message.bytesDone = static_cast<std::uint64_t>(runBytes);
    message.startTick = startTick;
    QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_DownloadTime, &message);
  }
  // The cancel request is polled whether or not the size is known yet.
  if (pollUserCancel()) record.abort = 1;
  return 0;
}

// The data pointer is unused because only the cancel request matters here.
int QZCurlFileDownloader::onSizeRequestProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A header-only request writes nothing, so a cancel ends it here.
  return pollUserCancel() ? 1 : 0;
}

// On success *size is the Content-Length, or -1 when it is unknown or cannot be read; true does
// not mean a size was found.
bool QZCurlFileDownloader::getSize(const wchar_t* filePathName, const wchar_t* filename, double* size) {
  std::string path, name;
  if (!toNarrow(filePathName, path) || !toNarrow(filename, name)) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to convert unicode: %s", filename ? filename : L"");
    return false;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  QZPatcherUtil::clearFailureCause();
  if (size) *size = -1;
  // Uses renewHandle directly, so a pending resetSession is left for the next download.
  _handle = renewHandle(_handle, true);
  const std::string address = buildAddress(path.c_str(), name.c_str(), false);
  if (!_handle) {
    noteStartCause(address);
    return false;
  }

  logRequest(L"QZCurlFileDownloader QZCurlFileDownloader::getSize", address);
  curl_slist* headers = nullptr;
  // If the first append fails, the list stays null and the request goes out without these headers.
  headers = curl_slist_append(headers, "Connection: keep-alive");
  if (headers) headers = curl_slist_append(headers, "Keep-Alive: timeout=5, max=100");
  // Header bytes reach this function because CURLOPT_HEADER is set, and they are discarded. The
  // unary + turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
  // needs.
  curl_easy_setopt(_handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  curl_easy_setopt(_handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(_handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(_handle, CURLOPT_HEADER, 1L);
  curl_easy_setopt(_handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(_handle, CURLOPT_XFERINFOFUNCTION, &QZCurlFileDownloader::onSizeRequestProgress);
  setCommonOptions(_handle);
  curl_easy_setopt(_handle, CURLOPT_HTTPHEADER, headers);
  // The buffer lives on this stack frame; it is detached from the handle right after perform so
  // the handle keeps no pointer to it.
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(_handle, CURLOPT_ERRORBUFFER, errorText);
  if (!isHttpMode()) applyGlobalCurlConfig(_handle);
  if (isCurlTraceMode()) enableTrace(_handle, kSharedTraceFormats);

  const CURLcode result = curl_easy_perform(_handle);
  // Cleared before the list is freed, so the handle holds no pointer to freed headers.
  curl_easy_setopt(_handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(_handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  if (result != CURLE_OK) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to curl-perform: [%d] - %S", static_cast<int>(result),
             curl_easy_strerror(result));
    // A user cancel is logged but not recorded as the failure cause.
    if (result != CURLE_ABORTED_BY_CALLBACK) noteTransferCause(_handle, result, 0, errorText);
    return false;
  }
  // The length of an error page is not the file's size.
  long status = 0;
  curl_easy_getinfo(_handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to response : %d", static_cast<int>(status));
    noteTransferCause(_handle, result, status, nullptr);
    return false;
  }
  curl_off_t length = -1;
  const CURLcode lengthResult = curl_easy_getinfo(_handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (lengthResult != CURLE_OK) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to get content length: [%d] - %d", static_cast<int>(lengthResult),
             static_cast<int>(length));
    return true;
  }
  if (size) *size = static_cast<double>(length);
  return true;
}
