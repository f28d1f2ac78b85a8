/*
 * Runs one HTTP download outside the shared downloader. The wide download converts its texts and
 * calls the narrow one, which makes one attempt and, if the server refused the resume range, a
 * second one from the start. Each attempt resets the record, opens or resumes the destination,
 * takes a fresh handle, sets options and headers, and leaves the result to finishTransfer. Handle,
 * header list and record stay members so libcurl can use them until the transfer ends.
 */
#include <string>

#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZCurlTransfer.h"
#include "QZPatcherLib/QZCurlTransferHandle.h"
#include "QZPatcherLib/QZPatchRunState.h"

using namespace QZCurlTransfer;

QZCurlFileOneTimeDownloader::QZCurlFileOneTimeDownloader()
    : _noCacheNames(std::begin(kNoCacheFileNames), std::end(kNoCacheFileNames)) {
  // libcurl's global setup runs once per process, whichever downloader is built first.
  ensureGlobalInit();
}

QZCurlFileOneTimeDownloader::~QZCurlFileOneTimeDownloader() {
  closeFile(_record);
  if (_handle) curl_easy_cleanup(_handle);
  if (_headers) curl_slist_free_all(_headers);
}

bool QZCurlFileOneTimeDownloader::download(const wchar_t* filePathName, const wchar_t* filename,
                                           const wchar_t* destFilename, bool overwrite) {
  std::string path, name, destination;
  // A null text, or one of 1,024 UTF-8 bytes or more, fails here before any request is made.
  if (!toNarrowArguments(filePathName, filename, destFilename, path, name, destination)) return false;
  return download(path.c_str(), name.c_str(), destination.c_str(), overwrite);
}

bool QZCurlFileOneTimeDownloader::download(const char* filePathName, const char* filename, const char* destFilename,
                                           bool overwrite) {
  int result = attempt(filePathName, filename, destFilename, overwrite);
  // A server that answers a resume with the whole file: ask once more from the start.
  if (result == CURLE_RANGE_ERROR) result = attempt(filePathName, filename, destFilename, true);
  return result == 0;
}

int QZCurlFileOneTimeDownloader::attempt(const char* filePathName, const char* filename, const char* destFilename,
                                         bool overwrite) {
  closeFile(_record);
  // The file is closed before the reset so it is not dropped while open; the fresh record has
  // expectedSize -1, so no size check applies.
  _record = QZCurlTransferRecord{};
  QZPatcherUtil::clearFailureCause();
  const std::string address = buildAddress(filePathName, filename, false);

  // Passing true gives the resume log format only the offset.
  if (!prepareDestination(_record, destFilename, overwrite, L"resume downloading: %I64d", true)) {
    reportDestinationFailure(_record, destFilename, eFailureSite_OneTimeDownload);
    return kDownloadHardFailure;
  }
  _handle = renewHandle(_handle, false);  // a fresh handle for every attempt (QZCurlTransferHandle.h)
  if (!_handle) {
    closeFile(_record);
    return kDownloadHardFailure;
  }

  curl_easy_setopt(_handle, CURLOPT_URL, address.c_str());
  captureErrorText(_record, _handle);
  logRequest(L"QZCurlFileDownloader QZCurlFileOneTimeDownloader::setCurlOption", address);
  // With progress off, nothing polls the user's cancel during this transfer.
  curl_easy_setopt(_handle, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(_handle, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(_handle, CURLOPT_WRITEDATA, &_record);
  if (_record.offset > 0) curl_easy_setopt(_handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(_record.offset));
  setCommonOptions(_handle);

  _record.handle = _handle;
  _record.startTick = platform::getTickCount();
  if (!isHttpMode()) applyGlobalCurlConfig(_handle);
  // The trace mode does not trace this downloader; only the no-cache rule of the headers does.
  curl_easy_setopt(_handle, CURLOPT_VERBOSE, 0L);
  // libcurl reads the list during curl_easy_perform, so the previous attempt's list is freed only
  // here or in the destructor.
  if (_headers) curl_slist_free_all(_headers);
  _headers = buildRequestHeaders(_handle, _noCacheNames, filename, kOneTimeTraceFormats);
  curl_easy_setopt(_handle, CURLOPT_HTTPHEADER, _headers);

  const CURLcode result = curl_easy_perform(_handle);
  return finishTransfer(_record, _handle, result, eFailureSite_OneTimeDownload);
}
