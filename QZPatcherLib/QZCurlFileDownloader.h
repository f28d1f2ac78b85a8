// The patch engine's HTTP downloaders over libcurl's easy interface.
//
// QZCurlFileDownloader is the process-wide shared downloader: a fresh transfer handle for every
// transfer, its connections kept alive from transfer to transfer in the connection cache those
// handles share (QZCurlTransferHandle.h), resume of a partly downloaded destination,
// a retry loop for transfers cut short, progress reports to the window at most every 100 ms and a
// cancel check (id 16 on channel 1 of QZPatcherMessageQueue) at every report.
// QZCurlFileOneTimeDownloader is its short-lived twin for one download: its own handles (a fresh
// one per attempt, outside the shared connection cache), no progress, no cancel check (it may run
// on the UI thread, where polling would take the patch run's cancel), no retry loop.
//
// Every transfer, size requests included, fails instead of hanging: a connect time-out and a
// low-speed limit from the HTTP settings (a stalled or dripping server ends the attempt with
// CURLE_OPERATION_TIMEDOUT), http and https only, a few redirects at most. The shared downloader
// also polls the cancel during size requests. Logged addresses never show user information.
//
// Both build the address as PATCH_URL (launcher settings; default: the game-service patch URL) +
// filePathName + filename, send a fixed user agent and keep-alive headers, add no-cache headers
// for the small version files, and write the body straight into the destination file. Only a 2xx
// answer is saved as the destination (an empty 2xx body makes an empty file); any other status is
// a failure that removes the destination. TLS verification follows GlobalCurlConfig.
//
// Threads: the shared downloader is serialised by its own mutex, so any thread may call it (calls
// wait for each other). The flow progress callback runs on the downloading thread while that
// mutex is held: it must not call back into the downloader. A one-time downloader belongs to the
// thread that made it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Flow progress callback: (size of the current file, the same size again, bytes done of the file,
// speed in bytes per second over the run, destination in UTF-8). Runs on the downloading thread.
using QZDownloadProgressCallback = void (*)(std::uint64_t total, std::uint64_t totalAgain, std::uint64_t done,
                                            std::uint64_t speed, const char* destination);

// The flow progress callbacks the patch flows install; each posts to channel 0 of the queue.
// id 22 (transferTotal, transferDone, transferSpeed).
void onDownloadStats(std::uint64_t total, std::uint64_t totalAgain, std::uint64_t done, std::uint64_t speed,
                     const char* destination);
// id 32 (the same values and name = destination); for a destination containing "service.ini" then
// id 1 (percent 100, empty status) and id 2.
void onDownloadProgress(std::uint64_t total, std::uint64_t totalAgain, std::uint64_t done, std::uint64_t speed,
                        const char* destination);
// id 31 with the values of id 32 (name cut to 511 characters).
void onDownloadProgressNamed(std::uint64_t total, std::uint64_t totalAgain, std::uint64_t done,
                             std::uint64_t speed, const char* destination);

// Result of downloadReal for the downloader's own hard failures (not retried).
constexpr int kDownloadHardFailure = 93;
// Result of downloadReal for a complete answer whose size disagrees with the announced one (or a
// body that went beyond it): asking once more may meet a mended server, asking a hundred times
// only fetches the same wrong file again. Outside libcurl's codes (all below 128).
constexpr int kDownloadSizeDisagreement = 193;
// Extra attempts the retry loop makes for transfers cut short.
constexpr int kDownloadMaxRetries = 100;
// libcurl receive buffer of the shared downloader (libcurl's largest): fewer, larger writes.
constexpr long kDownloadReceiveBufferBytes = 512 * 1024;
// The destination's write buffer: libcurl hands the body over in 16 KiB pieces, which the file
// gets in writes of this size (4,096 writes per GiB; stdio's own buffer would split each piece into
// two writes).
constexpr size_t kDownloadWriteBufferBytes = 256 * 1024;
// The longest a received byte waits in that buffer (while more arrive) before it reaches the file.
constexpr std::uint32_t kDownloadFlushIntervalMs = 100;
// Minimum time between two progress reports.
constexpr std::uint32_t kDownloadReportIntervalMs = 100;
constexpr char kDownloaderUserAgent[] = "Lumenforge_Launcher";
// Request file names containing one of these get "no-cache" request headers (and verbose tracing).
extern const char* const kNoCacheFileNames[6];

// How a download holds its answer against the size announced before it (a size request, a list,
// the metadata). Either way a body never grows beyond the size announced for it (the answer's own
// length where CutOnly takes it, else the announced size): the transfer stops there and keeps
// nothing of that answer.
enum class QZSizeCheck {
  // The file must end with the announced size: a shorter body without a length is cut short
  // (fetched again); a complete answer of another size disagrees (asked once more, then final).
  Exact,
  // Files whose size only shows progress (the additional files): the announced size tells a body
  // without a length that ended early (cut short, fetched again); a complete answer with its own
  // length is taken whatever its size.
  CutOnly,
};

// One transfer's state; libcurl gets its address as the write and progress callbacks' data.
struct QZCurlTransferRecord {
  CURL* handle = nullptr;
  std::string destination;                 // UTF-8
  int abort = 0;                           // 1 once the user cancelled: the write callback refuses data
  std::FILE* file = nullptr;               // the open destination
  std::unique_ptr<char[]> writeBuffer;     // file's buffer (kDownloadWriteBufferBytes), kept until it is closed
  std::int64_t offset = 0;                 // resume offset, then bytes written
  std::uint32_t startTick = 0;
  std::uint32_t flushTick = 0;             // when the write buffer was last flushed into the file
  QZDownloadProgressCallback progressCallback = nullptr;
  bool bodyRefused = false;                // the answer is not 2xx: its body is not saved
  bool statusChecked = false;              // the answer's status was looked at by the write callback
  bool countedInRun = false;               // this transfer's bytes were added to the run's completed bytes
  int writeError = 0;                      // errno of a destination that could not be opened or written
  std::int64_t expectedSize = -1;          // the file's size announced before the transfer; -1: unknown
  QZSizeCheck sizeCheck = QZSizeCheck::Exact;  // how expectedSize is held against the answer
  std::int64_t resumeOffset = 0;           // bytes the file kept from before this transfer
  std::int64_t sizeLimit = -1;             // the file never grows beyond this (-1: no limit)
  std::int64_t answerSize = -1;            // size of the whole file the answer makes (-1: not known yet)
  bool sizeRefused = false;                // the answer disagrees with the announced size (or overflowed)
  char errorText[CURL_ERROR_SIZE] = {};    // libcurl's own words on a failed transfer
};

class QZCurlFileDownloader {
 public:
  QZCurlFileDownloader();
  ~QZCurlFileDownloader();
  QZCurlFileDownloader(const QZCurlFileDownloader&) = delete;
  QZCurlFileDownloader& operator=(const QZCurlFileDownloader&) = delete;

  // The shared downloader, built on the first call and never destroyed. Any thread.
  static QZCurlFileDownloader* getInstance();

  // Downloads PATCH_URL + filePathName + filename into destFilename (relative to the current
  // folder). overwrite false resumes an existing destination (its last byte is fetched again).
  // Retries a transfer cut short (and one whose server ignored the resume range) from the start,
  // up to kDownloadMaxRetries times. expectedSize (bytes; -1: unknown) is the size the server
  // announced before the transfer (a size request, a list, the metadata), held against the answer
  // as check says: a body that ends early without a length of its own is an attempt cut short
  // (CURLE_PARTIAL_FILE, though libcurl saw a clean end) and retried; a complete answer of another
  // size, or a body going beyond the size, disagrees: asked once more from the start, then the
  // download fails with a cause naming the address and both sizes (sizeDisagreed() tells).
  // Any thread (serialised).
  bool download(const wchar_t* filePathName, const wchar_t* filename, const wchar_t* destFilename, bool overwrite,
                std::int64_t expectedSize = -1, QZSizeCheck check = QZSizeCheck::Exact);
  // One attempt: 0 success, a libcurl error code, kDownloadHardFailure or
  // kDownloadSizeDisagreement. Any thread (serialised).
  int downloadReal(const char* filePathName, const char* filename, const char* destFilename, bool overwrite,
                   std::int64_t expectedSize = -1, QZSizeCheck check = QZSizeCheck::Exact);
  // Whether the last download() failed because the server's answers disagreed with the announced
  // size (a further request only fetches the same file again). Any thread.
  bool sizeDisagreed() const { return _sizeDisagreed.load(); }
  // Header-only request; size = Content-Length, -1 when the server sends none. False on a transfer
  // error, a non-2xx answer or the user's cancel (size is then -1). Any thread (serialised).
  bool getSize(const wchar_t* filePathName, const wchar_t* filename, double* size);

  // Installs the flow progress callback for the following downloads (null: none) and starts the
  // run's progress accounting anew. Any thread (serialised).
  void setProgressCallback(QZDownloadProgressCallback callback);
  // The next download opens a new connection to the server instead of taking one from the shared
  // connection cache (CURLOPT_FRESH_CONNECT). Any thread.
  void resetSession();

  // Why a download of expectedSize bytes (-1: unknown) into destination does not fit in the free
  // space of its folder, less what a file kept for resuming (resume true) already holds: "not
  // enough disk space for <destination>: <n> bytes to download, <m> free". Empty when it fits;
  // unknown sizes or free space never refuse. Any thread. download() refuses a transfer that does
  // not fit before it starts, with this text as the failure cause.
  static std::string diskSpaceShortfall(const std::string& destination, bool resume, std::int64_t expectedSize);

  // Total size of the run's patch files (set by the patch-file collection). Any thread.
  static std::uint64_t getTotalDownloadSize();
  static void setTotalDownloadSize(std::uint64_t size);

 private:
  int downloadRealLocked(const char* filePathName, const char* filename, const char* destFilename, bool overwrite,
                         std::int64_t expectedSize, QZSizeCheck check);
  bool prepareHandle();
  static int onTransferProgress(void* data, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t);
  static int onSizeRequestProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::mutex _mutex;
  CURL* _handle = nullptr;
  QZCurlTransferRecord _record;
  QZDownloadProgressCallback _progressCallback = nullptr;
  curl_slist* _headers = nullptr;
  std::vector<std::string> _noCacheNames;
  int _resetSession = 0;
  std::atomic<bool> _sizeDisagreed{false};
};

class QZCurlFileOneTimeDownloader {
 public:
  QZCurlFileOneTimeDownloader();
  ~QZCurlFileOneTimeDownloader();
  QZCurlFileOneTimeDownloader(const QZCurlFileOneTimeDownloader&) = delete;
  QZCurlFileOneTimeDownloader& operator=(const QZCurlFileOneTimeDownloader&) = delete;

  // One attempt (a server that ignored the resume range is asked once more from the start); true
  // on success. The wide form converts its texts to UTF-8 first.
  bool download(const wchar_t* filePathName, const wchar_t* filename, const wchar_t* destFilename, bool overwrite);
  bool download(const char* filePathName, const char* filename, const char* destFilename, bool overwrite);

 private:
  int attempt(const char* filePathName, const char* filename, const char* destFilename, bool overwrite);

  CURL* _handle = nullptr;
  QZCurlTransferRecord _record;
  curl_slist* _headers = nullptr;
  std::vector<std::string> _noCacheNames;
  // Always 0 (a one-time transfer never resets its session); kept so both downloaders hold the same fields.
  int _resetSession = 0;
};
