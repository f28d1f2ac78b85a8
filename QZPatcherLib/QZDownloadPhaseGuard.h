// Scope guards of the patch flows' phases. Each pushes its start message on channel 0 of
// QZPatcherMessageQueue when built and its end message when closed or destroyed, whatever way the
// phase ends:
//   forApply()             one patch application of the patch run    ePatcherMessage_ApplyPhaseBegin / End
//   forRepair(callback)    the repair's downloads                    ePatcherMessage_RepairDownloadBegin / End
//   forInstall(callback)   the full install's downloads              ePatcherMessage_InstallDownloadBegin / End
// The repair and install forms install the given progress callback on the shared downloader
// before their start message and remove it (null) before their end message.
// Threads: the thread running the flow.
#pragma once

#include <cstdint>

#include "QZPatcherLib/QZCurlFileDownloader.h"

class QZDownloadPhaseGuard {
 public:
  [[nodiscard]] static QZDownloadPhaseGuard forApply();
  [[nodiscard]] static QZDownloadPhaseGuard forRepair(QZDownloadProgressCallback callback);
  [[nodiscard]] static QZDownloadPhaseGuard forInstall(QZDownloadProgressCallback callback);

  ~QZDownloadPhaseGuard() { close(); }
  QZDownloadPhaseGuard(const QZDownloadPhaseGuard&) = delete;
  QZDownloadPhaseGuard& operator=(const QZDownloadPhaseGuard&) = delete;

  // Ends the phase now (once; the destructor then does nothing).
  void close();

 private:
  QZDownloadPhaseGuard(std::int32_t startMessage, std::int32_t endMessage, bool ownsCallback,
                       QZDownloadProgressCallback callback);

  std::int32_t _endMessage;
  bool _ownsCallback;
  bool _closed = false;
};
