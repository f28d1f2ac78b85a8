/*
 * Each guard's private constructor installs the progress callback on the shared downloader (only
 * when it owns one) and then pushes the start message on channel 0. close() undoes this in reverse
 * order and pushes the end message exactly once. The factories only choose the message pair and
 * whether the callback is owned. Guards are returned by value without copying, since copying is
 * deleted.
 */
#include "QZPatcherLib/QZDownloadPhaseGuard.h"

#include "QZPatcherLib/QZPatcherMessageQueue.h"

QZDownloadPhaseGuard::QZDownloadPhaseGuard(std::int32_t startMessage, std::int32_t endMessage, bool ownsCallback,
                                           QZDownloadProgressCallback callback)
    : _endMessage(endMessage), _ownsCallback(ownsCallback) {
  if (_ownsCallback) QZCurlFileDownloader::getInstance()->setProgressCallback(callback);
  const QZPatcherMessage empty;
  QZPatcherMessageQueue::getInstance().push(0, startMessage, &empty);
}

QZDownloadPhaseGuard QZDownloadPhaseGuard::forApply() {
  // The apply phase never touches the downloader's callback; the null passed here is ignored
  // because ownsCallback is false.
  return QZDownloadPhaseGuard(ePatcherMessage_ApplyPhaseBegin, ePatcherMessage_ApplyPhaseEnd, false, nullptr);
}

QZDownloadPhaseGuard QZDownloadPhaseGuard::forRepair(QZDownloadProgressCallback callback) {
  return QZDownloadPhaseGuard(ePatcherMessage_RepairDownloadBegin, ePatcherMessage_RepairDownloadEnd, true, callback);
}

QZDownloadPhaseGuard QZDownloadPhaseGuard::forInstall(QZDownloadProgressCallback callback) {
  return QZDownloadPhaseGuard(ePatcherMessage_InstallDownloadBegin, ePatcherMessage_InstallDownloadEnd, true, callback);
}

void QZDownloadPhaseGuard::close() {
  if (_closed) return;
  // The flag is set first, so the destructor after an explicit close() pushes no second end
  // message.
  _closed = true;
  if (_ownsCallback) QZCurlFileDownloader::getInstance()->setProgressCallback(nullptr);
  const QZPatcherMessage empty;
  QZPatcherMessageQueue::getInstance().push(0, _endMessage, &empty);
}
